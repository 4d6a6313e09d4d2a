// The script editor through the window: a loaded script is Qt's plain editor's, a line to
// a paragraph, so a triple-click selects one line; and a line with no place to break it
// wraps within the editor and stays quick to edit.

#include "offscreen_main.h"
#include "window_files.h"
#include "window_fixture.h"

#include "script_editor.h"

#include <QFile>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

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
    QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

}  // namespace

class ScriptEditorTest : public WindowFixture {
    Q_OBJECT

private slots:
    void cleanup() { CloseWindow(); }

    // A line deep inside a script of 100,000 groups, loaded through the window, is selected
    // by a triple-click and replaced by typing, and the save has exactly that line replaced.
    void tripleClickInALargeScriptSelectsOneLine()
    {
        QVERIFY(OpenWindow());
        const QString model = folder_->filePath(QStringLiteral("large.obj"));
        {
            QFile file(model);
            QVERIFY(file.open(QIODevice::WriteOnly));
            std::string content = "# groups\n";
            for (int group = 0; group < 100'000; ++group) {
                content += "g g" + std::to_string(group) + "\n";
            }
            QVERIFY(file.write(content.data(), static_cast<qint64>(content.size())) ==
                    static_cast<qint64>(content.size()));
        }
        Load(model);
        ScriptEditor& editor = *form_->Memo1;
        const std::string loaded = ScriptEditorText(editor);
        // A paragraph for each line, the last one's empty paragraph behind its break included.
        QCOMPARE(editor.document()->blockCount(),
                 static_cast<int>(std::count(loaded.begin(), loaded.end(), '\n')) + 1);
        const std::string line = "objskin g65432 \"texture.jpg\"\r\n";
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
        QTest::keyClicks(&editor, QStringLiteral("X"));
        std::string expected = loaded;
        expected.replace(lineStart, line.size(), "X");
        QCOMPARE(ScriptEditorText(editor), expected);
    }

    // A group name of 2 MB without a space, which Qt cannot break at a word: the window shows
    // it wrapped within the editor, takes a click and a keystroke in its middle, and saves
    // it. (The test's time limit stands for the user who gives up on a frozen window.)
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
