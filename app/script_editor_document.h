#pragma once

#include "editor_text.h"

#include <QString>
#include <QStringDecoder>
#include <QTextCursor>

#include <string_view>

class QPlainTextEdit;

// The script editor text is UTF-8 with CR LF breaks; the widget holds one paragraph per
// line. These convert at that boundary.

// Fills an empty editor with editor text as a load hands it over, a piece at a time, so
// the script never sits in memory whole beside the document. Once the load has succeeded,
// Finish() shows the script from its start; a fill that ends without it (the load failed)
// leaves what it added, for the caller to clear.
class ScriptEditorFiller final : public kro::EditorTextSink {
public:
    explicit ScriptEditorFiller(QPlainTextEdit& editor);
    ScriptEditorFiller(const ScriptEditorFiller&) = delete;
    ScriptEditorFiller& operator=(const ScriptEditorFiller&) = delete;
    ~ScriptEditorFiller();

    // Adds `piece` (valid UTF-8 editor text) at the editor's end.
    void Write(std::string_view piece) override;

    void Finish();

private:
    QPlainTextEdit& editor_;
    bool undoWasOn_;
    QTextCursor end_;
    QStringDecoder fromUtf8_{QStringDecoder::Utf8};
};

// The editor's content as script editor text (every break CR LF), written out in pieces
// that end between lines: a save never holds the text whole as UTF-8.
class ScriptEditorContent final : public kro::EditorTextSource {
public:
    explicit ScriptEditorContent(const QPlainTextEdit& editor) : editor_(editor) { }

    bool Empty() const override;
    void WriteTo(kro::EditorTextSink& sink) const override;

private:
    const QPlainTextEdit& editor_;
};
