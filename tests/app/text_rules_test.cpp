#include "offscreen_main.h"
#include "window_files.h"

#include "app_title.h"
#include "failure_report.h"
#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QTest>

class TextRulesTest : public QObject {
    Q_OBJECT

private slots:
    void applicationTitleIsTheFileNameCutAtItsLastDot_data()
    {
        QTest::addColumn<bool>("windowsRules");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("folder");
        for (const bool windows : {true, false}) {
            const char* rules = windows ? "Windows" : "POSIX";
            QTest::addRow("%s: no extension", rules) << windows << "/usr/bin/kro-obj-importer"
                                                     << "kro-obj-importer"
                                                     << "/usr/bin/";
            QTest::addRow("%s: last dot decides", rules) << windows << "/opt/my.tool.bin"
                                                         << "my.tool"
                                                         << "/opt/";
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
        QTest::addRow("Windows: drive without folder") << true << "C:tool.exe"
                                                       << "tool"
                                                       << "C:";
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
        const kro::PathRules rules = windowsRules ? kro::PathRules::Windows : kro::PathRules::Posix;
        QCOMPARE(ApplicationTitle(program, rules), title);
        QCOMPARE(ProgramFolder(program, rules), folder);
    }

    void failureReportAddsOneFullStopAndTheTwoSentences_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("firstPart");
        QTest::addRow("no full stop") << R"(Unable to open file "/m/a.obj")"
                                      << R"(Unable to open file "/m/a.obj".)";
        QTest::addRow("already ends with one") << "Out of memory."
                                               << "Out of memory.";
        QTest::addRow("empty message") << ""
                                       << "";
        QTest::addRow("breaks in a file name") << "Unable to open file \"/m/a\rb\nc\r\n.obj\""
                                               << "Unable to open file \"/m/a\rb\nc\r\n.obj\".";
    }

    // As the system words it, and as a window shows it: only the report's own breaks change.
    void failureReportAddsOneFullStopAndTheTwoSentences()
    {
        QFETCH(QString, message);
        QFETCH(QString, firstPart);
        QCOMPARE(FailureReportText(message, u'\r'),
                 firstPart + "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to "
                             "kill the program.");
        QCOMPARE(FailureReportText(message, u'\n'),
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
        QTest::addRow("non-ASCII and no-break space")
            << QByteArray("\xC3\xA9\xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80\r\n");
        QTest::addRow("empty lines") << QByteArray("\r\n\r\n\r\n");
    }

    void editorTextSurvivesTheWidget()
    {
        QFETCH(QByteArray, text);
        QPlainTextEdit editor;
        SetScriptEditorText(editor, text.toStdString());
        QCOMPARE(QByteArray::fromStdString(ScriptEditorText(editor)), text);
    }

    void editorTextIsRightWhereverAnUnusualCharacterFalls()
    {
        // The plain rule, character by character, over the whole raw text.
        const auto expectedOf = [](const QString& raw) {
            QByteArray out;
            for (qsizetype i = 0; i < raw.size(); ++i) {
                const QChar c = raw[i];
                if (c.unicode() == 0) {
                    continue;
                }
                if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
                    out += "\r\n";
                } else if (c.isHighSurrogate() && i + 1 < raw.size() &&
                           raw[i + 1].isLowSurrogate()) {
                    out += raw.mid(i++, 2).toUtf8();
                } else if (c.isSurrogate()) {
                    out += '?';
                } else {
                    out += QString(c).toUtf8();
                }
            }
            return out;
        };
        // Each at every offset of the runs of plain ASCII taken at once, and in several
        // paragraphs, so runs end at paragraph ends as well.
        const QStringList unusual = {QString(QChar(0)),
                                     QString(QChar(0x7F)),
                                     QString(QChar(0x80)),
                                     QStringLiteral("\u00e9"),
                                     QStringLiteral("\u20ac"),
                                     QString(QChar(0xD800)),
                                     QString(QChar(0xDC00)),
                                     QStringLiteral("\U0001F600"),
                                     QString(QChar(QChar::LineSeparator))};
        QPlainTextEdit editor;
        for (const QString& odd : unusual) {
            for (int offset = 0; offset < 20; ++offset) {
                QString line = QString(37, u'a');
                line.insert(offset, odd);
                editor.setPlainText(line + u'\n' + line.left(offset + 1) + u'\n' + line);
                QCOMPARE(QByteArray::fromStdString(ScriptEditorText(editor)),
                         expectedOf(editor.document()->toRawText()));
            }
        }
    }

    // A save with no text does nothing; text made only of NULs, which the editor text leaves
    // out, is none, but a lone break or space is.
    void contentIsEmptyExactlyWhenItsTextIs_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("empty");
        QTest::addRow("nothing") << QString() << true;
        QTest::addRow("NULs") << QString(3, QChar(0)) << true;
        QTest::addRow("a space") << QStringLiteral(" ") << false;
        QTest::addRow("a break") << QStringLiteral("\n") << false;
        QTest::addRow("NULs over two lines") << QString(QChar(0)) + u'\n' + QChar(0) << false;
    }

    void contentIsEmptyExactlyWhenItsTextIs()
    {
        QFETCH(QString, shown);
        QFETCH(bool, empty);
        QPlainTextEdit editor;
        editor.setPlainText(shown);
        QCOMPARE(ScriptEditorContent(editor).Empty(), empty);
        QCOMPARE(ScriptEditorText(editor).empty(), empty);
    }

    void editorTextHoldsNoNulAndOnlyValidUtf8()
    {
        QPlainTextEdit editor;
        editor.setPlainText(QStringLiteral("a") + QChar(0) + QChar(0xD800) + QStringLiteral("b"));
        QCOMPARE(ScriptEditorText(editor), std::string("a?b"));
    }
};

KRO_OFFSCREEN_TEST_MAIN(TextRulesTest)
#include "text_rules_test.moc"
