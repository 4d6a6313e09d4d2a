// The script editor behaves line by line as any editor does, whatever the paragraphs it
// keeps a loaded script in: each action is done to it and to Qt's own editor holding the
// same text with one paragraph per line, and both must end with the same selection and text.

#include "offscreen_main.h"
#include "window_files.h"
#include "window_fixture.h"

#include "script_editor.h"

#include <QAccessible>
#include <QFile>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A loaded script of 20 groups, one of whose lines is long enough to wrap.
std::string TwentyGroupScript()
{
    std::string script = "objload \"model.obj\"\r\n\r\n";
    for (int group = 1; group <= 20; ++group) {
        std::string name = "group" + std::to_string(group);
        if (group == 7) {
            for (int word = 0; word < 30; ++word) {
                name += " part" + std::to_string(word);
            }
        }
        script += "objskin " + name + " \"texture.jpg\"\r\n";
    }
    return script + "\r\nmdlscale 100\r\n";
}

// A script of more lines than one of the editor's paragraphs holds, with names of several
// words and sentences, one long enough to wrap, and characters beyond ASCII.
std::string ManyLinedScript()
{
    std::string script = "objload \"model.obj\"\r\n\r\n";
    for (int group = 1; group <= 300; ++group) {
        std::string name = "group" + std::to_string(group);
        if (group % 7 == 0) {
            name += " two words. A sentence? Yes";
        }
        if (group % 11 == 0) {
            name += "\xC2\xA0no-break \xC3\xA9t\xC3\xA9";
        }
        if (group == 9) {
            for (int word = 0; word < 30; ++word) {
                name += " part" + std::to_string(word);
            }
        }
        script += "objskin " + name + " \"texture.jpg\"\r\n";
    }
    return script + "\r\nmdlscale 100\r\n";
}

QString AsPlainText(const std::string& editorText)
{
    return QString::fromStdString(editorText).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

struct Selection {
    int anchor;
    int position;
    bool operator==(const Selection&) const = default;
};

Selection SelectionOf(const QPlainTextEdit& editor)
{
    return {editor.textCursor().anchor(), editor.textCursor().position()};
}

char* toString(const Selection& selection)
{
    return QTest::toString(
        QStringLiteral("anchor %1, position %2").arg(selection.anchor).arg(selection.position));
}

void PutCursor(QPlainTextEdit& editor, int position)
{
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(position);
    editor.setTextCursor(cursor);
}

QPoint PointOf(const QPlainTextEdit& editor, int position)
{
    QTextCursor cursor(editor.document());
    cursor.setPosition(position);
    return editor.cursorRect(cursor).center();
}

// Press, double-click and press again where `position` is shown, as a triple-click arrives.
void TripleClick(QPlainTextEdit& editor, int position)
{
    const QPoint point = PointOf(editor, position);
    QTest::mouseDClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

// Where the pointer goes to reach `position`: there, or on the editor's edge nearest to it
// when it is scrolled out of sight. (Past the edge Qt scrolls by a timer that follows the
// real pointer, not the test's.)
QPoint PointerFor(const QPlainTextEdit& editor, int position)
{
    QPoint point = PointOf(editor, position);
    const int line = editor.fontMetrics().height();
    point.setY(
        std::clamp(point.y(), line + line / 2, editor.viewport()->height() - line - line / 2));
    return point;
}

void DragTo(QPlainTextEdit& editor, int position)
{
    const QPoint point = PointerFor(editor, position);
    QMouseEvent move(QEvent::MouseMove, point, editor.viewport()->mapToGlobal(point), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &move);
}

void Release(QPlainTextEdit& editor, int position)
{
    QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier,
                        PointerFor(editor, position));
}

}  // namespace

// The script editor and Qt's own editor side by side, at the same size.
// Both are children of one window that is shown once (`host`): new editors then cost no
// new window, which under wine takes most of a second.
struct EditorPair {
    explicit EditorPair(QWidget& host) : packed(&host), plain(&host)
    {
        packed.setGeometry(0, 0, 536, 354);
        plain.setGeometry(540, 0, 536, 354);
        packed.show();
        plain.show();
    }

    ScriptEditor packed;
    QPlainTextEdit plain;

    // Does `action` to both, holding `script` (the script editor as a load leaves it, Qt's
    // one paragraph per line) with the cursor at `from`; says how they differ afterwards,
    // or nothing.
    QString DifferenceAfter(const std::string& script, const char* what, int from,
                            const std::function<void(QPlainTextEdit&)>& action)
    {
        SetScriptEditorText(packed, script);
        plain.setPlainText(AsPlainText(script));
        if (packed.document()->blockCount() >= plain.document()->blockCount()) {
            return QStringLiteral("the script editor's lines do not share paragraphs");
        }
        for (QPlainTextEdit* editor : {static_cast<QPlainTextEdit*>(&packed), &plain}) {
            PutCursor(*editor, from);
            action(*editor);
        }
        if (SelectionOf(packed) == SelectionOf(plain) &&
            ScriptEditorText(packed) == ScriptEditorText(plain)) {
            return {};
        }
        return QStringLiteral(
                   "%1 from %2: script editor %3 \"%4\", one paragraph per line %5 \"%6\"")
            .arg(QLatin1String(what))
            .arg(from)
            .arg(QLatin1String(toString(SelectionOf(packed))))
            .arg(packed.textCursor().selectedText())
            .arg(QLatin1String(toString(SelectionOf(plain))))
            .arg(plain.textCursor().selectedText());
    }
};

class ScriptEditorTest : public WindowFixture {
    Q_OBJECT

private slots:
    void cleanup() { CloseWindow(); }

    void clicksSelectAsWithOneParagraphPerLine()
    {
        const std::string script = TwentyGroupScript();
        QPlainTextEdit shown;
        shown.resize(536, 354);
        shown.setPlainText(AsPlainText(script));
        const int characters = shown.document()->characterCount() - 1;
        // Every line's start, middle and end on screen, the wrapped line's second row included.
        std::vector<int> positions;
        for (QTextBlock block = shown.document()->begin(); block.isValid(); block = block.next()) {
            for (const int at : {block.position(), block.position() + block.length() / 2,
                                 block.position() + block.length() - 1}) {
                if (PointOf(shown, at).y() < shown.viewport()->height() - 20) {
                    positions.push_back(at);
                }
            }
        }
        QVERIFY(positions.size() > 40);
        // New editors for each action, so that no click of an earlier one counts.
        QWidget host;
        host.resize(1080, 360);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const auto expectSame = [&script,
                                 &host](const char* what, int at,
                                        const std::function<void(QPlainTextEdit&)>& action) {
            EditorPair editors(host);
            const QString difference = editors.DifferenceAfter(script, what, at, action);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        };
        for (const int at : positions) {
            expectSame("double-click", at, [at](QPlainTextEdit& editor) {
                QTest::mouseDClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier,
                                   PointOf(editor, at));
                Release(editor, at);
            });
            expectSame("triple-click", at, [at](QPlainTextEdit& editor) {
                TripleClick(editor, at);
                Release(editor, at);
            });
            // (From the text's last line, which is empty and has no break, a drag selects
            // character by character; that case is left out, as the view may stand a line
            // apart there.)
            const std::vector<int> dragTargets =
                at == characters
                    ? std::vector<int>{}
                    : std::vector<int>{0, at / 2, std::min(characters, at + 40), characters};
            for (const int to : dragTargets) {
                expectSame("triple-click and drag", at, [at, to](QPlainTextEdit& editor) {
                    TripleClick(editor, at);
                    DragTo(editor, to);
                    Release(editor, to);
                });
            }
            expectSame("triple-click and shift-click", at,
                       [at, characters](QPlainTextEdit& editor) {
                           TripleClick(editor, at);
                           Release(editor, at);
                           QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                                             PointerFor(editor, characters / 3));
                       });
            expectSame("triple-click and type", at, [at](QPlainTextEdit& editor) {
                TripleClick(editor, at);
                Release(editor, at);
                QTest::keyClicks(&editor, QStringLiteral("X"));
            });
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }

    void keysMoveAndEditAsWithOneParagraphPerLine()
    {
        const std::string script = TwentyGroupScript();
        const std::vector<std::pair<const char*, QKeyCombination>> keys = {
            {"Home", Qt::Key_Home},
            {"End", Qt::Key_End},
            {"Shift+Home", Qt::ShiftModifier | Qt::Key_Home},
            {"Shift+End", Qt::ShiftModifier | Qt::Key_End},
            {"Up", Qt::Key_Up},
            {"Down", Qt::Key_Down},
            {"Shift+Up", Qt::ShiftModifier | Qt::Key_Up},
            {"Shift+Down", Qt::ShiftModifier | Qt::Key_Down},
            {"Left", Qt::Key_Left},
            {"Right", Qt::Key_Right},
            {"Ctrl+Left", Qt::ControlModifier | Qt::Key_Left},
            {"Ctrl+Right", Qt::ControlModifier | Qt::Key_Right},
            {"Ctrl+Shift+Left", Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Left},
            {"Ctrl+Shift+Right", Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Right},
            {"Ctrl+Up", Qt::ControlModifier | Qt::Key_Up},
            {"Ctrl+Down", Qt::ControlModifier | Qt::Key_Down},
            {"Page Down", Qt::Key_PageDown},
            {"Backspace", Qt::Key_Backspace},
            {"Delete", Qt::Key_Delete},
            {"Ctrl+Backspace", Qt::ControlModifier | Qt::Key_Backspace},
            {"Ctrl+Delete", Qt::ControlModifier | Qt::Key_Delete},
        };
        QPlainTextEdit shown;
        shown.setPlainText(AsPlainText(script));
        std::vector<int> positions;
        for (QTextBlock block = shown.document()->begin(); block.isValid(); block = block.next()) {
            positions.push_back(block.position());
            positions.push_back(block.position() + 1);
            positions.push_back(block.position() + block.length() / 2);
            positions.push_back(block.position() + block.length() - 1);
        }
        const int characters = shown.document()->characterCount() - 1;
        QWidget host;
        host.resize(1080, 360);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        EditorPair editors(host);
        for (const int at : positions) {
            for (const auto& [name, key] : keys) {
                const QString difference = editors.DifferenceAfter(
                    script, name, std::min(at, characters), [&key](QPlainTextEdit& editor) {
                        QTest::keyClick(&editor, key.key(), key.keyboardModifiers());
                    });
                QVERIFY2(difference.isEmpty(), qPrintable(difference));
            }
        }
    }

    // What a screen reader reads, over the same interface as Qt's own editor offers it:
    // the text, and every unit it asks for before, at and after each place, read from
    // the script editor and from Qt's editor holding one paragraph per line.
    void screenReadersReadAsWithOneParagraphPerLine()
    {
        const std::string script = ManyLinedScript();
        QWidget host;
        host.resize(1080, 360);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        EditorPair editors(host);
        QCOMPARE(editors.DifferenceAfter(script, "nothing", 0, [](QPlainTextEdit&) {}), QString());
        QAccessibleInterface* const packed = QAccessible::queryAccessibleInterface(&editors.packed);
        QAccessibleInterface* const plain = QAccessible::queryAccessibleInterface(&editors.plain);
        QVERIFY(packed != nullptr && packed->textInterface() != nullptr);
        QVERIFY(plain != nullptr && plain->textInterface() != nullptr);
        QCOMPARE(packed->role(), plain->role());
        QCOMPARE(packed->text(QAccessible::Value), plain->text(QAccessible::Value));
        QAccessibleTextInterface& read = *packed->textInterface();
        QAccessibleTextInterface& reference = *plain->textInterface();
        const int characters = reference.characterCount();
        QCOMPARE(read.characterCount(), characters);
        QCOMPARE(read.text(0, characters), reference.text(0, characters));
        QVERIFY(!read.text(0, characters).contains(QChar::LineSeparator));

        // Every place in the first lines, the wrapped one among them, in the lines where
        // one paragraph of the script editor ends and the next begins, and at the end.
        std::vector<int> offsets;
        const QTextDocument& lines = *editors.plain.document();
        for (const int line :
             {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 253, 254, 255, 256, 257, 258,
              lines.blockCount() - 3, lines.blockCount() - 2, lines.blockCount() - 1}) {
            const QTextBlock block = lines.findBlockByNumber(line);
            for (int at = block.position(); at < block.position() + block.length(); ++at) {
                offsets.push_back(at);
            }
        }
        QVERIFY(offsets.back() == characters);
        const std::vector<std::pair<const char*, QAccessible::TextBoundaryType>> units = {
            {"character", QAccessible::CharBoundary},
            {"word", QAccessible::WordBoundary},
            {"sentence", QAccessible::SentenceBoundary},
            {"paragraph", QAccessible::ParagraphBoundary},
            {"line", QAccessible::LineBoundary},
            {"all", QAccessible::NoBoundary},
        };
        using Query = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType,
                                                            int*, int*) const;
        const std::vector<std::pair<const char*, Query>> queries = {
            {"before", &QAccessibleTextInterface::textBeforeOffset},
            {"at", &QAccessibleTextInterface::textAtOffset},
            {"after", &QAccessibleTextInterface::textAfterOffset},
        };
        // Qt's editor warns of every place before the text's start that it is asked about.
        QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
        const auto warnAgain = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        for (const int offset : offsets) {
            for (const auto& [unitName, unit] : units) {
                for (const auto& [queryName, query] : queries) {
                    int readStart = -1, readEnd = -1, start = -1, end = -1;
                    const QString readText = (read.*query)(offset, unit, &readStart, &readEnd);
                    const QString text = (reference.*query)(offset, unit, &start, &end);
                    QVERIFY2(readText == text && readStart == start && readEnd == end,
                             qPrintable(QStringLiteral("%1 %2 %3: \"%4\" %5-%6, one paragraph "
                                                       "per line \"%7\" %8-%9")
                                            .arg(QLatin1String(unitName), QLatin1String(queryName))
                                            .arg(offset)
                                            .arg(readText)
                                            .arg(readStart)
                                            .arg(readEnd)
                                            .arg(text)
                                            .arg(start)
                                            .arg(end)));
                }
            }
        }
    }

    // The largest scripts users make: a line deep inside a 1,000,000-group script, loaded
    // through the window, is selected by a triple-click and replaced by typing, and the
    // save has exactly that line replaced.
    void tripleClickInAMillionGroupScriptSelectsOneLine()
    {
        QVERIFY(OpenWindow());
        const QString model = folder_->filePath(QStringLiteral("large.obj"));
        {
            QFile file(model);
            QVERIFY(file.open(QIODevice::WriteOnly));
            std::string content = "# groups\n";
            for (int group = 0; group < 1'000'000; ++group) {
                content += "g g" + std::to_string(group) + "\n";
            }
            QVERIFY(file.write(content.data(), static_cast<qint64>(content.size())) ==
                    static_cast<qint64>(content.size()));
        }
        Load(model);
        ScriptEditor& editor = *form_->Memo1;
        const std::string loaded = ScriptEditorText(editor);
        const std::string line = "objskin g654321 \"texture.jpg\"\r\n";
        const std::size_t lineStart = loaded.find(line);
        QVERIFY(lineStart != std::string::npos);
        // Lines before it: their breaks are one character each in the document.
        const int position =
            static_cast<int>(lineStart) -
            static_cast<int>(std::count(
                loaded.begin(), loaded.begin() + static_cast<std::ptrdiff_t>(lineStart), '\r')) +
            10;
        PutCursor(editor, position);
        editor.ensureCursorVisible();
        TripleClick(editor, position);
        Release(editor, position);
        QTest::keyClicks(&editor, QStringLiteral("X"));
        std::string expected = loaded;
        expected.replace(lineStart, line.size(), "X");
        QCOMPARE(ScriptEditorText(editor), expected);
    }

    // A group name of 2 MB without a space, which Qt cannot break at a word: the window shows
    // it wrapped within the editor, takes a click and a keystroke in its middle, and saves
    // it. (Laid out at word boundaries, Qt took minutes for this line and seconds for each
    // key; the test's time limit stands for the user who gives up on a frozen window.)
    void aGroupNameTooLongToBreakAtWordsStaysUsable()
    {
        QVERIFY(OpenWindow());
        const QString model = folder_->filePath(QStringLiteral("long.obj"));
        const std::string name(2'000'000, 'n');
        {
            QFile file(model);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const std::string content = "# one long group\ng " + name + "\nv 1 2 3\n";
            QVERIFY(file.write(content.data(), static_cast<qint64>(content.size())) ==
                    static_cast<qint64>(content.size()));
        }
        Load(model);
        ScriptEditor& editor = *form_->Memo1;
        const std::string loaded = ScriptEditorText(editor);
        QVERIFY(loaded.starts_with("objload \"long.obj\"\r\n\r\nobjskin " + name +
                                   " \"texture.jpg\"\r\n"));

        // The middle of the name, shown at the top, clicked and typed into.
        const int middle = static_cast<int>(std::string("objload \"long.obj\"\n\nobjskin ").size() +
                                            name.size() / 2);
        PutCursor(editor, middle);
        editor.ensureCursorVisible();
        const QTextLayout& layout = *editor.document()->findBlock(middle).layout();
        for (int line = 0; line < layout.lineCount(); ++line) {
            QVERIFY(layout.lineAt(line).naturalTextWidth() <= editor.viewport()->width());
        }
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier,
                          PointOf(editor, middle));
        const int clicked = editor.textCursor().position();
        QVERIFY(std::abs(clicked - middle) < 1000);
        QTest::keyClicks(&editor, QStringLiteral("X"));
        std::string expected = loaded;
        expected.insert(static_cast<std::size_t>(clicked) + 2,
                        "X");  // two breaks before, CR LF each
        QCOMPARE(ScriptEditorText(editor), expected);
    }
};

KRO_OFFSCREEN_TEST_MAIN(ScriptEditorTest)
#include "script_editor_test.moc"
