#pragma once

#include <QAccessibleWidget>

class ScriptEditor;

// The script editor as screen readers read it: as Qt's own plain editor would be read
// holding the same text with one paragraph per line. The editor's lines share paragraphs,
// joined by line separators (see script_editor_document.h); here each of them reads as a
// line break, and every unit a reader asks for (word, sentence, paragraph) ends where the
// line does. Positions are the document's own: a separator and a line break are one
// character each.
class ScriptEditorAccessibility final : public QAccessibleWidget,
                                        public QAccessibleTextInterface,
                                        public QAccessibleEditableTextInterface {
public:
    explicit ScriptEditorAccessibility(ScriptEditor* editor);

    // For QAccessible::installFactory: the interface of every script editor.
    static QAccessibleInterface* Create(const QString& className, QObject* object);

    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;

    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;

    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    ScriptEditor* Editor() const;
    // The unit of `boundaryType` around `offset`, as Qt finds it in a plain editor.
    std::pair<int, int> UnitAt(int offset, QAccessible::TextBoundaryType boundaryType) const;
    QString Unit(std::pair<int, int> unit, int* startOffset, int* endOffset) const;
};
