/*
 * Presents the script editor to screen readers as editable text. Offsets are positions in the
 * document, and queries work on copies of the editor's text cursor, so reading does not disturb
 * the user's cursor or selection. Requests for the unit before, at or after an offset share one
 * search for unit bounds, and every edit ends in one replace routine, which applies the rule for
 * typed text.
 */
#include "script_editor_accessibility.h"

#include "script_editor.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Moves `cursor` to `position` only where there is one, as Qt's cursor does, but without
// its warning for a place before the text's start, where readers often ask.
void MoveWithinText(QTextCursor& cursor, int position,
                    QTextCursor::MoveMode mode = QTextCursor::MoveAnchor)
{
    // The document's count includes the closing paragraph separator, so the last valid position is
    // the one after the text: for "ab" the count is 3 and positions 0 to 2 pass.
    if (position >= 0 && position < cursor.document()->characterCount()) {
        cursor.setPosition(position, mode);
    }
}

// A unit of text that a reader may ask for within one line only: in a plain editor each
// line is a paragraph, and these never reach beyond one.
bool EndsWithItsLine(QAccessible::TextBoundaryType boundaryType)
{
    return boundaryType == QAccessible::WordBoundary ||
           boundaryType == QAccessible::SentenceBoundary ||
           boundaryType == QAccessible::ParagraphBoundary;
}

}  // namespace

ScriptEditorAccessibility::ScriptEditorAccessibility(ScriptEditor* editor)
    : QAccessibleWidget(editor, QAccessible::EditableText)
{
}

// An accessibility factory: Qt calls it with an object's class name and, while it gets null, goes
// on to other factories and base class names. The new interface is handed over to Qt, which
// deletes it.
QAccessibleInterface* ScriptEditorAccessibility::Create(const QString& className, QObject* object)
{
    if (className == QLatin1String("ScriptEditor")) {
        if (auto* editor = qobject_cast<ScriptEditor*>(object)) {
            return new ScriptEditorAccessibility(editor);
        }
    }
    return nullptr;
}

ScriptEditor* ScriptEditorAccessibility::Editor() const
{
    // The cast holds because the constructor accepts nothing but a ScriptEditor.
    return static_cast<ScriptEditor*>(widget());
}

QString ScriptEditorAccessibility::text(QAccessible::Text type) const
{
    // The document's plain text has each separator as a line break already.
    return type == QAccessible::Value ? Editor()->toPlainText() : QAccessibleWidget::text(type);
}

void ScriptEditorAccessibility::setText(QAccessible::Text type, const QString& text)
{
    if (type != QAccessible::Value) {
        QAccessibleWidget::setText(type, text);
        return;
    }
    if (!Editor()->isReadOnly()) {
        // Going through the cursor rather than setPlainText keeps the change in the undo history
        // and applies the rule for typed text.
        replaceText(0, characterCount(), text);
    }
}

QAccessible::State ScriptEditorAccessibility::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.selectableText = true;
    state.multiLine = true;
    if (Editor()->isReadOnly()) {
        state.readOnly = true;
    } else {
        state.editable = true;
    }
    return state;
}

void* ScriptEditorAccessibility::interface_cast(QAccessible::InterfaceType type)
{
    // The result travels as void*, so it must first be cast to the very base asked for: with
    // several bases, each has its own address within the object.
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::EditableTextInterface) {
        return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

void ScriptEditorAccessibility::selection(int selectionIndex, int* startOffset,
                                          int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = Editor()->textCursor();
    // With no selection, or an index other than 0, both offsets stay 0; the editor has one
    // selection at most.
    if (selectionIndex == 0 && cursor.hasSelection()) {
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
}

int ScriptEditorAccessibility::selectionCount() const
{
    return Editor()->textCursor().hasSelection() ? 1 : 0;
}

void ScriptEditorAccessibility::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void ScriptEditorAccessibility::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0) {
        QTextCursor cursor = Editor()->textCursor();
        cursor.clearSelection();
        // textCursor() returns a copy, so clearing its selection shows in the editor only once the
        // copy is set back.
        Editor()->setTextCursor(cursor);
    }
}

void ScriptEditorAccessibility::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0) {
        QTextCursor cursor = Editor()->textCursor();
        // The start becomes the anchor and the end the moving side, so cursorPosition() reports
        // `endOffset` afterwards.
        cursor.setPosition(startOffset);
        cursor.setPosition(endOffset, QTextCursor::KeepAnchor);
        Editor()->setTextCursor(cursor);
    }
}

int ScriptEditorAccessibility::cursorPosition() const
{
    return Editor()->textCursor().position();
}

void ScriptEditorAccessibility::setCursorPosition(int position)
{
    QTextCursor cursor = Editor()->textCursor();
    cursor.setPosition(position);
    Editor()->setTextCursor(cursor);
}

QString ScriptEditorAccessibility::text(int startOffset, int endOffset) const
{
    // Offsets out of range leave the cursor where it is, as in Qt's own editor.
    QTextCursor cursor = Editor()->textCursor();
    MoveWithinText(cursor, startOffset);
    MoveWithinText(cursor, endOffset, QTextCursor::KeepAnchor);
    // Qt marks line ends in selected text with Unicode separators. Each is swapped for a single
    // "\n", so the length stays equal to the distance between the offsets.
    QString text = cursor.selectedText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = u'\n';
        }
    }
    return text;
}

// Returns the start and the exclusive end of the unit around `offset`, both as document positions.
std::pair<int, int>
ScriptEditorAccessibility::UnitAt(int offset, QAccessible::TextBoundaryType boundaryType) const
{
    QTextCursor cursor = Editor()->textCursor();
    MoveWithinText(cursor, offset);
    if (!EndsWithItsLine(boundaryType)) {
        // A character, the line as shown, or all: the same in both kinds of document.
        return QAccessible::qAccessibleTextBoundaryHelper(cursor, boundaryType);
    }
    // Found in the line alone, as in a paragraph of its own.
    const QTextCursor line = Editor()->LineTextAt(cursor.position());
    const int lineStart = line.selectionStart();
    QTextDocument lineAlone(line.selectedText());
    QTextCursor inLine(&lineAlone);
    // Positions are shifted into the copied line and back: 13 in a line starting at 10 becomes 3,
    // and a word found there at 2 to 5 is returned as 12 to 15.
    inLine.setPosition(cursor.position() - lineStart);
    const std::pair<int, int> unit =
        QAccessible::qAccessibleTextBoundaryHelper(inLine, boundaryType);
    return {lineStart + unit.first, lineStart + unit.second};
}

QString ScriptEditorAccessibility::Unit(std::pair<int, int> unit, int* startOffset,
                                        int* endOffset) const
{
    *startOffset = unit.first;
    *endOffset = unit.second;
    // Reading by the same bounds that are reported keeps the text and its offsets in step.
    return text(unit.first, unit.second);
}

QString ScriptEditorAccessibility::textBeforeOffset(int offset,
                                                    QAccessible::TextBoundaryType boundaryType,
                                                    int* startOffset, int* endOffset) const
{
    std::pair<int, int> unit = UnitAt(offset, boundaryType);
    // The position just before a unit's start belongs to the unit before it: by characters, offset
    // 4 gives 4 to 5, then 3 gives 3 to 4.
    unit = UnitAt(unit.first - 1, boundaryType);
    return Unit(unit, startOffset, endOffset);
}

QString ScriptEditorAccessibility::textAfterOffset(int offset,
                                                   QAccessible::TextBoundaryType boundaryType,
                                                   int* startOffset, int* endOffset) const
{
    std::pair<int, int> unit = UnitAt(offset, boundaryType);
    // A unit's end is exclusive, so it is already the first position of what follows: by
    // characters, 4 to 5 leads to 5 to 6.
    unit = UnitAt(unit.second, boundaryType);
    return Unit(unit, startOffset, endOffset);
}

QString ScriptEditorAccessibility::textAtOffset(int offset,
                                                QAccessible::TextBoundaryType boundaryType,
                                                int* startOffset, int* endOffset) const
{
    return Unit(UnitAt(offset, boundaryType), startOffset, endOffset);
}

int ScriptEditorAccessibility::characterCount() const
{
    // The closing paragraph separator is no text of the user's: an empty editor gives 0, and "ab"
    // gives 2.
    return Editor()->document()->characterCount() - 1;
}

QRect ScriptEditorAccessibility::characterRect(int offset) const
{
    const QString character = text(offset, offset + 1);
    // The place after the last character is a valid cursor position but holds no character, so it
    // gets an empty rectangle too.
    if (offset < 0 || offset >= characterCount() || character.isEmpty()) {
        return {};
    }
    QTextCursor cursor(Editor()->document());
    cursor.setPosition(offset);
    QRect rect = Editor()->cursorRect(cursor);
    // cursorRect() is as wide as the text cursor, not the character, so the width comes from the
    // font.
    rect.setWidth(Editor()->fontMetrics().horizontalAdvance(character));
    // Qt gives the rectangle relative to the viewport, while accessibility clients work in screen
    // coordinates.
    rect.moveTopLeft(Editor()->viewport()->mapToGlobal(rect.topLeft()));
    return rect;
}

int ScriptEditorAccessibility::offsetAtPoint(const QPoint& point) const
{
    const QPoint inView = Editor()->viewport()->mapFromGlobal(point);
    // cursorForPosition() would give the nearest position even for a point outside the view, so
    // such points are answered first.
    if (!Editor()->viewport()->rect().contains(inView)) {
        return -1;
    }
    return Editor()->cursorForPosition(inView).position();
}

void ScriptEditorAccessibility::scrollToSubstring(int, int)
{
    // Readers move the cursor to what they read, and the editor shows the cursor; Qt's own
    // plain editor does no more.
}

QString ScriptEditorAccessibility::attributes(int offset, int* startOffset, int* endOffset) const
{
    // The editor holds no formatting: one run of no attributes of its own.
    if (offset < -2 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void ScriptEditorAccessibility::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void ScriptEditorAccessibility::insertText(int offset, const QString& text)
{
    // Equal offsets select nothing, so the text goes in without removing any.
    replaceText(offset, offset, text);
}

void ScriptEditorAccessibility::replaceText(int startOffset, int endOffset, const QString& text)
{
    // What a reader types obeys the rule of typed text, as keys do.
    QTextCursor cursor = Editor()->textCursor();
    // Inserting over a selection replaces it. The edit uses a copy of the cursor that is not set
    // back, so the user's own cursor is only shifted by Qt along with the text around it.
    cursor.setPosition(startOffset);
    cursor.setPosition(endOffset, QTextCursor::KeepAnchor);
    cursor.insertText(ScriptEditor::ShownAsTyped(text));
}
