#pragma once

#include <QPlainTextEdit>

class ScriptEditorLayout;

// The script editor (Memo1): Qt's plain editor, one paragraph per line, with a layout of its
// own (script_editor_layout.h). Text the user types, pastes or drops obeys the same rule as
// a loaded script line, so what the editor shows is what a save writes.
class ScriptEditor final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ScriptEditor(QWidget* parent = nullptr);

    // Typed, pasted or dropped text as the editor may hold it: by the core's rule for a
    // script line.
    static QString ShownAsTyped(const QString& typed);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ScriptEditorLayout* layout_;
};
