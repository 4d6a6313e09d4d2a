/*
 * A plain text editor that passes all text entering by key, input method, paste or drop through
 * one conversion before Qt's own editor inserts it. Each override compares the converted text with
 * the original or builds a replacement event, then hands over to the base class, which does the
 * actual editing. The editor also keeps its layout told of the viewport's width.
 */
#include "script_editor.h"

#include "script_editor_layout.h"

#include "editor_text.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocument>

namespace {

// Whether a key's text is text to insert rather than a control character (Return, Tab,
// Backspace and shortcuts bring those), which Qt handles by itself.
bool IsTypedText(const QString& text)
{
    // Only the first UTF-16 unit decides: "a" (0x61) is text, Return (0x0D) and Delete (0x7F) are
    // not, nor is the empty text of an arrow key.
    return !text.isEmpty() && text.front().unicode() >= 0x20 && text.front().unicode() != 0x7F;
}

}  // namespace

ScriptEditor::ScriptEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    auto* const document = new QTextDocument(this);
    // QPlainTextEdit takes only a document that already has a plain text layout, so the layout is
    // installed before setDocument.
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
    // The layout learns the new width first, so that the base class works out its scroll range
    // from lines wrapped to it.
    layout_->SetViewWidth(viewport()->width());
    QPlainTextEdit::resizeEvent(event);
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
    // Qt looks at the original event to decide whether to pass the key on to the parent, so the
    // copy's answer is carried back.
    event->setAccepted(shownEvent.isAccepted());
}

void ScriptEditor::inputMethodEvent(QInputMethodEvent* event)
{
    const QString shown = ShownAsTyped(event->commitString());
    if (shown == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The text still being composed goes on unchanged; only the committed text enters the
    // document.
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
