#pragma once

#include "editor_text.h"

#include <functional>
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

}  // namespace kro
