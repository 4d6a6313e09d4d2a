#include "script_editor.h"

#include "script_editor_accessibility.h"
#include "script_editor_layout.h"

#include "editor_text.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// Whether a key's text is text to insert rather than a control character (Return, Tab,
// Backspace and shortcuts bring those), which Qt handles by itself.
bool IsTypedText(const QString& text)
{
    return !text.isEmpty() && text.front().unicode() >= 0x20 && text.front().unicode() != 0x7F;
}

}  // namespace

ScriptEditor::ScriptEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    QAccessible::installFactory(ScriptEditorAccessibility::Create);
    auto* const document = new QTextDocument(this);
    layout_ = new ScriptEditorLayout(document);
    document->setDocumentLayout(layout_);
    layout_->SetViewWidth(viewport()->width());
    setDocument(document);
}

QString ScriptEditor::ShownAsTyped(const QString& typed)
{
    const QByteArray utf8 = typed.toUtf8();
    const std::string shown = kro::EditorTextOfTyped(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

void ScriptEditor::resizeEvent(QResizeEvent* event)
{
    layout_->SetViewWidth(viewport()->width());
    QPlainTextEdit::resizeEvent(event);
}

void ScriptEditor::keyPressEvent(QKeyEvent* event)
{
    // Words end where their line does, as at a paragraph's end: a word key never jumps over
    // a line break, it stops at the break first.
    const bool forward = event == QKeySequence::MoveToNextWord ||
                         event == QKeySequence::SelectNextWord ||
                         event == QKeySequence::DeleteEndOfWord;
    const bool backward = event == QKeySequence::MoveToPreviousWord ||
                          event == QKeySequence::SelectPreviousWord ||
                          event == QKeySequence::DeleteStartOfWord;
    if (forward || backward) {
        const bool remove =
            event == QKeySequence::DeleteEndOfWord || event == QKeySequence::DeleteStartOfWord;
        QTextCursor cursor = textCursor();
        if (remove && cursor.hasSelection()) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        const int from = cursor.position();
        if (remove) {
            QTextCursor step = cursor;
            step.movePosition(forward ? QTextCursor::NextWord : QTextCursor::PreviousWord);
            cursor.setPosition(WithinLine(from, step.position()), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            setTextCursor(cursor);
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
        cursor = textCursor();
        if (const int wordEnd = WithinLine(from, cursor.position()); wordEnd != cursor.position()) {
            cursor.setPosition(wordEnd, cursor.hasSelection() ? QTextCursor::KeepAnchor
                                                              : QTextCursor::MoveAnchor);
            setTextCursor(cursor);
        }
        return;
    }

    const QString text = event->text();
    if (!IsTypedText(text)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const QString shown = ShownAsTyped(text);
    if (shown == text) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent shownEvent(event->type(), event->key(), event->modifiers(), shown,
                         event->isAutoRepeat(), static_cast<quint16>(event->count()));
    QPlainTextEdit::keyPressEvent(&shownEvent);
    event->setAccepted(shownEvent.isAccepted());
}

void ScriptEditor::inputMethodEvent(QInputMethodEvent* event)
{
    const QString shown = ShownAsTyped(event->commitString());
    if (shown == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent shownEvent(event->preeditString(), event->attributes());
    shownEvent.setCommitString(shown, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&shownEvent);
    event->setAccepted(shownEvent.isAccepted());
}

void ScriptEditor::insertFromMimeData(const QMimeData* source)
{
    // Only the plain text, whatever else the source offers: the editor holds no formatting.
    if (source == nullptr || !source->hasText()) {
        return;
    }
    QMimeData text;
    text.setText(ShownAsTyped(source->text()));
    QPlainTextEdit::insertFromMimeData(&text);
}

void ScriptEditor::mousePressEvent(QMouseEvent* event)
{
    // A triple-click as Qt tells one, which selects the paragraph around the cursor that the
    // double-click left; the line around that same cursor is selected instead.
    const bool tripleClick = event->button() == Qt::LeftButton && sinceDoubleClick_.isValid() &&
                             sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
                             (event->position() - doubleClickPoint_).manhattanLength() <
                                 QApplication::startDragDistance();
    sinceDoubleClick_.invalidate();
    const bool extend = event->button() == Qt::LeftButton &&
                        event->modifiers() == Qt::ShiftModifier && tripleClicked_;
    const int cursorPosition = textCursor().position();
    const int clickedPosition = cursorForPosition(event->position().toPoint()).position();
    // Qt shows the end of the paragraph it selects, which may lie far below the line: the
    // view goes back to where it was before the lines are selected and shown.
    const int scrolledTo = verticalScrollBar()->value();
    QPlainTextEdit::mousePressEvent(event);
    if (tripleClick) {
        verticalScrollBar()->setValue(scrolledTo);
        tripleClicked_ = true;
        tripleClickedLine_ = LineAt(cursorPosition);
        setTextCursor(tripleClickedLine_);
    } else if (extend) {
        verticalScrollBar()->setValue(scrolledTo);
        ExtendByLines(clickedPosition);
    } else if (event->button() == Qt::LeftButton) {
        tripleClicked_ = false;
    }
}

void ScriptEditor::mouseMoveEvent(QMouseEvent* event)
{
    const bool byLines = (event->buttons() & Qt::LeftButton) && tripleClicked_;
    const int reached = cursorForPosition(event->position().toPoint()).position();
    const int scrolledTo = verticalScrollBar()->value();
    QPlainTextEdit::mouseMoveEvent(event);
    if (byLines) {
        verticalScrollBar()->setValue(scrolledTo);
        ExtendByLines(reached);
    }
}

void ScriptEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    sinceDoubleClick_.start();
    doubleClickPoint_ = event->position();
    tripleClicked_ = false;
    // Past a line's end Qt looks beyond the break for a word, where at a paragraph's end it
    // takes the line's last word only when that is letters: the word is chosen as it would
    // be in the line alone.
    const int hit = cursorForPosition(event->position().toPoint()).position();
    if (document()->characterAt(hit) != QChar::LineSeparator) {
        return;
    }
    const int lineStart = LineAt(hit).selectionStart();
    const QTextBlock block = document()->findBlock(hit);
    QTextDocument lineAlone(block.text().mid(lineStart - block.position(), hit - lineStart));
    QTextCursor word(&lineAlone);
    word.setPosition(hit - lineStart);
    word.select(QTextCursor::WordUnderCursor);
    QTextCursor selected = textCursor();
    if (selected.anchor() != lineStart + word.anchor() ||
        selected.position() != lineStart + word.position()) {
        selected.setPosition(lineStart + word.anchor());
        selected.setPosition(lineStart + word.position(), QTextCursor::KeepAnchor);
        setTextCursor(selected);
    }
}

int ScriptEditor::WithinLine(int from, int reached) const
{
    const QTextCursor line = LineAt(from);
    const int start = line.selectionStart();
    const int end = line.selectionEnd();
    const bool endsInBreak =
        end > start && document()->characterAt(end - 1) == QChar::LineSeparator;
    if (endsInBreak && reached >= end) {
        // From the end of its text on to the next line's start, as from a paragraph's end.
        return from == end - 1 ? end : end - 1;
    }
    if (reached < start && start != document()->findBlock(from).position()) {
        return from == start ? start - 1 : start;
    }
    return reached;
}

QTextCursor ScriptEditor::LineTextAt(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const QString text = block.text();
    const int inBlock = position - block.position();
    const qsizetype breakBefore =
        inBlock > 0 ? text.lastIndexOf(QChar::LineSeparator, inBlock - 1) : -1;
    qsizetype breakAfter = text.indexOf(QChar::LineSeparator, inBlock);
    if (breakAfter < 0) {
        breakAfter = text.size();
    }
    QTextCursor line(document());
    line.setPosition(block.position() + static_cast<int>(breakBefore + 1));
    line.setPosition(block.position() + static_cast<int>(breakAfter), QTextCursor::KeepAnchor);
    return line;
}

QTextCursor ScriptEditor::LineAt(int position) const
{
    QTextCursor line = LineTextAt(position);
    // The break goes with its line; the text's last line has none to select.
    const int end = std::min(line.selectionEnd() + 1, document()->characterCount() - 1);
    line.setPosition(line.selectionStart());
    line.setPosition(end, QTextCursor::KeepAnchor);
    return line;
}

void ScriptEditor::ExtendByLines(int position)
{
    if (!tripleClickedLine_.hasSelection()) {
        // The empty last line: there is no line to extend, and the selection follows the
        // pointer character by character, as Qt's does from an empty paragraph.
        QTextCursor characters = tripleClickedLine_;
        characters.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(characters);
        return;
    }
    const int firstStart = tripleClickedLine_.selectionStart();
    const int firstEnd = tripleClickedLine_.selectionEnd();
    if (position >= firstStart && position <= firstEnd) {
        setTextCursor(tripleClickedLine_);
        return;
    }
    const QTextCursor reached = LineAt(position);
    QTextCursor lines(document());
    if (position < firstStart) {
        lines.setPosition(firstEnd);
        lines.setPosition(reached.selectionStart(), QTextCursor::KeepAnchor);
    } else {
        lines.setPosition(firstStart);
        lines.setPosition(reached.selectionEnd(), QTextCursor::KeepAnchor);
    }
    setTextCursor(lines);
}
