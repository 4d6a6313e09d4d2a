#pragma once

#include "editor_text.h"
#include "model_path.h"
#include "read_model_lines.h"

#include <functional>
#include <optional>
#include <string>

namespace kro {

// Reads the model at `modelPath` and writes its import script to `editor` as editor text
// (see EditorTextWriter), a piece at a time as the model is read; `bumpMap` is the live
// state of the option, asked once per group line as the script is built. Only when the
// whole load has succeeded does `modelDir` become the model's folder (with its closing
// separator): a load that fails for any reason leaves `modelDir` as it was, and `editor`
// with the script as far as it was made. Throws the open failure or the read failure.
void LoadModel(const std::string& modelPath, const std::function<bool()>& bumpMap,
               EditorTextSink& editor, std::string& modelDir);

// A model's import script as editor text that a save writes out (see SaveScript): the
// model is opened here, so that a model that cannot be opened fails before anything is
// created, and read as the save takes the text, a piece at a time, so the script is never
// whole in memory. Each WriteTo writes the whole script: the first reads the model opened
// here, each one after opens it afresh. It throws the read failure (then also the open
// failure) and the sink's own, as a load does.
class ModelScript final : public EditorTextSource {
public:
    // Throws the open failure when the model cannot be opened.
    ModelScript(const std::string& modelPath, bool bumpMap);

    // The model's folder, with its closing separator: where its script goes.
    const std::string& Folder() const { return parts_.folder; }

    bool Empty() const override { return false; }  // the load line is always there
    void WriteTo(EditorTextSink& sink) const override;

private:
    std::string modelPath_;
    mutable std::optional<ModelLines> opened_;  // opened by the constructor, not yet read
    ModelPathParts parts_;
    bool bumpMap_;
};

}  // namespace kro
