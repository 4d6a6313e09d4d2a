#include "script_editor.h"

#include "editor_text.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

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
    // To wrap at word boundaries Qt looks for the next boundary to the end of a run without
    // one for each screen line it makes of it, a time that grows with the square of the run:
    // a group name of a megabyte would freeze the window. Anywhere, a line wraps at once.
    setWordWrapMode(QTextOption::WrapAnywhere);
}

QString ScriptEditor::ShownAsTyped(const QString& typed)
{
    const QByteArray utf8 = typed.toUtf8();
    const std::string shown = kro::EditorTextOfTyped(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

void ScriptEditor::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    const QString shown = IsTypedText(text) ? ShownAsTyped(text) : text;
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
