/*
 * Checks the text rules one by one, without opening the main window: how a program path splits
 * into title and folder, how a failure message becomes a report, and how script text passes
 * between files, the editor and the clipboard. Most tests are table-driven, with a _data slot that
 * fills the rows for the slot of the same name. The editor tests put text into a widget, read it
 * back with ScriptEditorText and compare bytes, so a changed break or character shows up. They use
 * the real widgets and clipboard, and so need the offscreen application that the main macro at the
 * end sets up.
 */
#include "offscreen_main.h"
#include "window_files.h"

#include "failure_report.h"
#include "script_editor.h"
#include "script_editor_document.h"
#include "window_paths.h"

#include "editor_text.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

// Qt Test finds the private slots by name and runs a test once for each row its _data slot added.
// A QFETCH must repeat the name and type of an addColumn exactly, otherwise the test aborts at run
// time, not at compile time.
class TextRulesTest : public QObject {
    Q_OBJECT

private slots:
    void applicationTitleIsTheFileNameCutAtItsLastDot_data()
    {
        QTest::addColumn<bool>("windowsRules");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("folder");
        // These four rows use forward slashes only and must give the same answer under both rule
        // sets, so Windows rules have to accept "/" as a separator too.
        for (const bool windows : {true, false}) {
            const char* rules = windows ? "Windows" : "POSIX";
            QTest::addRow("%s: no extension", rules) << windows << "/usr/bin/kro-obj-importer"
                                                     << "kro-obj-importer"
                                                     << "/usr/bin/";
            // Only the last dot cuts: "my.tool.bin" loses ".bin" and keeps the dot inside
            // "my.tool".
            QTest::addRow("%s: last dot decides", rules) << windows << "/opt/my.tool.bin"
                                                         << "my.tool"
                                                         << "/opt/";
            // The dot in "v1.2" comes before the last separator. A search for the last dot over
            // the whole path would cut at "/opt/v1" here, so the folder has to be split off first.
            QTest::addRow("%s: dot in the folder only", rules) << windows << "/opt/v1.2/tool"
                                                               << "tool"
                                                               << "/opt/v1.2/";
            QTest::addRow("%s: non-ASCII folder", rules) << windows << "/opt/\u00e9t\u00e9/tool.x"
                                                         << "tool"
                                                         << "/opt/\u00e9t\u00e9/";
        }
        QTest::addRow("Windows: Windows program") << true << R"(C:\Tools\converter.exe)"
                                                  << "converter"
                                                  << R"(C:\Tools\)";
        // With no slash at all, the drive's colon ends the folder: "C:tool.exe" gives "C:" and
        // "tool". The folder gets no backslash added, as "C:\" would name another place.
        QTest::addRow("Windows: drive without folder") << true << "C:tool.exe"
                                                       << "tool"
                                                       << "C:";
        // The same backslash that separates in the Windows rows stays in the title here, and the
        // folder ends at the last "/".
        QTest::addRow("POSIX: backslash is a name character") << false << R"(/opt/we\ird.bin)"
                                                              << R"(we\ird)"
                                                              << "/opt/";
        QTest::addRow("POSIX: colon is a name character") << false << "/opt/x:y/a:b"
                                                          << "a:b"
                                                          << "/opt/x:y/";
    }

    void applicationTitleIsTheFileNameCutAtItsLastDot()
    {
        QFETCH(bool, windowsRules);
        QFETCH(QString, program);
        QFETCH(QString, title);
        QFETCH(QString, folder);
        // The rules are passed in rather than taken from the platform the test runs on, so both
        // sets are checked on every system.
        const kro::PathRules rules = windowsRules ? kro::PathRules::Windows : kro::PathRules::Posix;
        QCOMPARE(ApplicationTitle(program, rules), title);
        QCOMPARE(FolderPart(program, rules), folder);
    }

    void failureReportAddsOneFullStopAndTheTwoSentences_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("firstPart");
        QTest::addRow("no full stop") << R"(Unable to open file "/m/a.obj")"
                                      << R"(Unable to open file "/m/a.obj".)";
        // The stop is added only when the message doesn't end with one, so "Out of memory." must
        // not come out with two.
        QTest::addRow("already ends with one") << "Out of memory."
                                               << "Out of memory.";
        // An empty message gets no stop either: the report then starts with the blank line before
        // its fixed sentences.
        QTest::addRow("empty message") << ""
                                       << "";
        QTest::addRow("breaks in a file name") << "Unable to open file \"/m/a\rb\nc\r\n.obj\""
                                               << "Unable to open file \"/m/a\rb\nc\r\n.obj\".";
    }

    // As the window shows it: only the report's own breaks are line breaks.
    void failureReportAddsOneFullStopAndTheTwoSentences()
    {
        QFETCH(QString, message);
        QFETCH(QString, firstPart);
        QCOMPARE(FailureReportText(message),
                 firstPart + "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to "
                             "kill the program.");
    }

    void editorTextSurvivesTheWidget_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addRow("script") << QByteArray("objload \"a.obj\"\r\n\r\nmdlscale 100\r\n");
        QTest::addRow("no final break") << QByteArray("a\r\nb");
        QTest::addRow("single break") << QByteArray("\r\n");
        QTest::addRow("single space") << QByteArray(" ");
        // QPlainTextEdit's own toPlainText turns a no-break space into a plain space. This row
        // fails if the text is ever read back that way, since C2 A0 would return as 20.
        QTest::addRow("non-ASCII and no-break space")
            << QByteArray("\xC3\xA9\xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80\r\n");
        QTest::addRow("empty lines") << QByteArray("\r\n\r\n\r\n");
        // Many lines, each with characters whose UTF-8 starts as a line separator's does.
        QByteArray manyLines;
        // The three characters are E2 80 A6, E2 80 A7 and E2 82 AC, while the line separator is E2
        // 80 A8. A search that stops at the first one or two bytes would take them for breaks. The
        // line number makes each line differ, so a lost or swapped line is noticed.
        for (int line = 0; line < 600; ++line) {
            manyLines += "objskin g" + QByteArray::number(line) +
                         "\xE2\x80\xA6\xE2\x80\xA7\xE2\x82\xAC \"texture.jpg\"\r\n";
        }
        QTest::addRow("many lines") << manyLines;
    }

    void editorTextSurvivesTheWidget()
    {
        QFETCH(QByteArray, text);
        QPlainTextEdit editor;
        // Goes in as UTF-8 with CR LF breaks and must come out as the same bytes, including
        // whether or not there is a break at the end.
        SetScriptEditorText(editor, text.toStdString());
        QCOMPARE(QByteArray::fromStdString(ScriptEditorText(editor)), text);
    }

    // What the user pastes or types goes in by the rule of a loaded script line: the editor
    // shows what a save writes, and a character that would split a line when the script is
    // read again shows as "?".
    void pastedAndTypedTextObeyTheScriptLineRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("saved");
        QTest::addRow("plain") << QStringLiteral("objskin a") << QByteArray("objskin a");
        QTest::addRow("non-ASCII")
            << QStringLiteral("\u00e9\U0001F600") << QByteArray("\xC3\xA9\xF0\x9F\x98\x80");
        QTest::addRow("line separator") << QStringLiteral("a\u2028b") << QByteArray("a?b");
        QTest::addRow("paragraph separator") << QStringLiteral("a\u2029b") << QByteArray("a?b");
        // QTextDocument uses these two code points itself to mark where a frame begins and ends,
        // so they can't stand in the text as characters.
        QTest::addRow("frame marks") << QStringLiteral("a\uFDD0b\uFDD1") << QByteArray("a?b?");
        QTest::addRow("lone surrogate")
            << QStringLiteral("a") + QChar(0xD800) + u'b' << QByteArray("a?b");
        // The NUL drops the rest of its own line only: "cd" goes, while the break and "ef" after
        // it stay.
        QTest::addRow("NUL cuts its line")
            << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd\nef") << QByteArray("ab\r\nef");
        QTest::addRow("NUL alone") << QString(QChar(0)) << QByteArray();
        // LF, CR LF and a lone CR each count as one break and are saved as CR LF. The pair in
        // "b\r\nc" must not become two breaks, which would add an empty line.
        QTest::addRow("breaks of every kind")
            << QStringLiteral("a\nb\r\nc\rd\n") << QByteArray("a\r\nb\r\nc\r\nd\r\n");
    }

    void pastedAndTypedTextObeyTheScriptLineRule()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, saved);
        ScriptEditor pasted;
        QGuiApplication::clipboard()->setText(typed);
        pasted.paste();
        QCOMPARE(QByteArray::fromStdString(ScriptEditorText(pasted)), saved);
        // The content's own answer on emptiness has to agree with the saved bytes. The row with a
        // NUL alone is the case where something was pasted and yet nothing is left.
        QCOMPARE(ScriptEditorContent(pasted).Empty(), saved.isEmpty());

        // Keys bring no breaks of their own: Return does that. Characters of one line only.
        if (typed.contains(u'\n') || typed.contains(u'\r') || typed.contains(QChar(0))) {
            return;
        }
        ScriptEditor keyed;
        for (qsizetype i = 0; i < typed.size(); ++i) {
            const qsizetype length =
                typed[i].isHighSurrogate() && i + 1 < typed.size() && typed[i + 1].isLowSurrogate()
                    ? 2
                    : 1;
            // The key code says nothing here: the editor has to take the character from the
            // event's text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                            typed.mid(i, length));
            QApplication::sendEvent(&keyed, &press);
            // The loop's own ++i takes the last unit of the character, so only the extra one is
            // added here.
            i += length - 1;
        }
        QCOMPARE(QByteArray::fromStdString(ScriptEditorText(keyed)), saved);
    }

    // Pasted into a loaded script near the start of its first, middle and last line: what
    // the save writes has it exactly there.
    void pastedTextIsSavedRightWhereverItFalls()
    {
        // The set covers UTF-8 lengths one to four, with 0x7F and 0x80 on either side of the first
        // step. The last two, a line separator and a lone low surrogate, are characters the editor
        // doesn't show as they are.
        const QStringList unusual = {
            QString(QChar(0x7F)),         QString(QChar(0x80)),
            QStringLiteral("\u00e9"),     QStringLiteral("\u20ac"),
            QStringLiteral("\U0001F600"), QString(QChar(QChar::LineSeparator)),
            QString(QChar(0xDC00))};
        const std::string line(37, 'a');
        const std::string script = line + "\r\n" + line + "\r\n" + line;
        ScriptEditor editor;
        for (const QString& odd : unusual) {
            const QByteArray oddUtf8 = odd.toUtf8();
            // The expected text comes from the same rule the editor has to apply, so this test is
            // about the place of the insertion. What the rule yields is checked with fixed bytes
            // in the paste test above.
            const std::string shown = kro::EditorTextOfTyped(
                std::string_view(oddUtf8.constData(), static_cast<std::size_t>(oddUtf8.size())));
            for (int lineNumber = 0; lineNumber < 3; ++lineNumber) {
                for (int offset = 0; offset < 20; ++offset) {
                    // The script is set anew for each case, so an earlier paste doesn't shift the
                    // positions of the next one.
                    SetScriptEditorText(editor, script);
                    QTextCursor cursor = editor.textCursor();
                    // In the document a break is one character; in the text it is CR LF.
                    cursor.setPosition(lineNumber * 38 + offset);
                    // textCursor() returned a copy, so the new position has no effect on the paste
                    // until it is set back.
                    editor.setTextCursor(cursor);
                    QGuiApplication::clipboard()->setText(odd);
                    editor.paste();
                    std::string expected = script;
                    expected.insert(static_cast<std::size_t>(lineNumber * 39 + offset), shown);
                    QCOMPARE(ScriptEditorText(editor), expected);
                }
            }
        }
    }

    void contentIsEmptyExactlyWhenItsTextIs()
    {
        ScriptEditor editor;
        QVERIFY(ScriptEditorContent(editor).Empty());
        // A single space and a lone break are the smallest texts that look empty on screen but
        // still count as something to save.
        for (const char* text : {" ", "\r\n"}) {
            SetScriptEditorText(editor, text);
            QVERIFY(!ScriptEditorContent(editor).Empty());
        }
        editor.clear();
        QVERIFY(ScriptEditorContent(editor).Empty());
    }

    // The save's text is encoded a stretch between two breaks at a time, each break then
    // CR LF: whatever stands in a line, at its start, in its middle or at its end, comes
    // out as UTF-8 of its own (also a character that begins as a separator's UTF-8 does),
    // a line separator or a paragraph break as CR LF, and a surrogate without its partner
    // (which only a document set directly can hold) as the replacement character, never
    // paired across a break, so the file stays valid UTF-8.
    void contentIsUtf8WhereverAnOddCharacterFalls()
    {
        // 0xD83D followed by 0xDE00 would be one emoji. The rows put them in the wrong order or
        // with a break between them, and each half then has to become its own EF BF BD.
        const std::pair<QString, QByteArray> odd[] = {
            {QStringLiteral("\u00e9"), "\xC3\xA9"},
            {QStringLiteral("\u20ac\u00a0"), "\xE2\x82\xAC\xC2\xA0"},
            {QStringLiteral("\U0001F600"), "\xF0\x9F\x98\x80"},
            {QString(QChar(QChar::LineSeparator)), "\r\n"},
            {QString(QChar(0xD83D)), "\xEF\xBF\xBD"},
            {QString(QChar(0xDE00)) + QChar(0xD83D), "\xEF\xBF\xBD\xEF\xBF\xBD"},
            {QString(QChar(0xD83D)) + QChar(QChar::LineSeparator) + QChar(0xDE00),
             "\xEF\xBF\xBD\r\n\xEF\xBF\xBD"},
            {QString(QChar(0xD83D)) + u'\n' + QChar(0xDE00), "\xEF\xBF\xBD\r\n\xEF\xBF\xBD"},
            {QString(QChar(0x7F)) + QChar(0x80), "\x7F\xC2\x80"},
            {QStringLiteral("\u2027\u2026"), "\xE2\x80\xA7\xE2\x80\xA6"},
            {QString(QChar(QChar::LineSeparator)) + QChar(QChar::LineSeparator), "\r\n\r\n"},
            {QStringLiteral("\u20ac") + QChar(QChar::LineSeparator) + QStringLiteral("\u2027"),
             "\xE2\x82\xAC\r\n\xE2\x80\xA7"},
        };
        const QString line(40, u'a');
        QPlainTextEdit editor;
        for (const auto& [character, utf8] : odd) {
            // Runs to line.size() inclusive, so the character also stands after the last "a": 41
            // places for each row, both ends of the line included.
            for (qsizetype at = 0; at <= line.size(); ++at) {
                // Sets the document directly, past SetScriptEditorText and the paste rule, because
                // those wouldn't let a lone surrogate or a separator through.
                editor.document()->setPlainText(line.left(at) + character + line.mid(at));
                const QByteArray expected =
                    line.left(at).toLatin1() + utf8 + line.mid(at).toLatin1();
                QCOMPARE(QByteArray::fromStdString(ScriptEditorText(editor)), expected);
            }
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code is included below,
// after the definition it refers to.
KRO_OFFSCREEN_TEST_MAIN(TextRulesTest)
#include "text_rules_test.moc"
