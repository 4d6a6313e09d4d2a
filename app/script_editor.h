#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointF>
#include <QTextCursor>

class ScriptEditorLayout;

// The script editor (Memo1). A load groups the script's lines into paragraphs of many lines
// (see script_editor_document.h), which the user must never notice: a triple-click selects
// the clicked line, not its paragraph, and dragging on from it selects whole lines; word
// keys and a double-click past a line's end stop at the line's end as at a paragraph's;
// screen readers read each line as a paragraph of its own (script_editor_accessibility.h).
// Text the user types, pastes or drops obeys the same rule as a loaded script line, so what
// the editor shows is what a save writes.
class ScriptEditor final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ScriptEditor(QWidget* parent = nullptr);

    // Typed, pasted or dropped text as the editor may hold it: by the core's rule for a
    // script line.
    static QString ShownAsTyped(const QString& typed);

    // The text of the line that holds `position`, without its break, as a selection.
    QTextCursor LineTextAt(int position) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The line that holds `position`, with its break: from the start of the line to the
    // start of the next, or to the end of the text after the last line.
    QTextCursor LineAt(int position) const;
    // Where a word key that took the cursor from `from` to `reached` stops, as it would if
    // every line were a paragraph of its own: at the end of the line's text, or from there
    // at the next line's start (backwards the same).
    int WithinLine(int from, int reached) const;
    // Selects whole lines from the triple-clicked one to the one at `position`.
    void ExtendByLines(int position);

    ScriptEditorLayout* layout_;
    QElapsedTimer sinceDoubleClick_;
    QPointF doubleClickPoint_;
    bool tripleClicked_ = false;  // the last press was a triple-click: pointer moves select lines
    QTextCursor tripleClickedLine_;
};
