#pragma once

#include "read_model_lines.h"

#include <functional>
#include <string>

namespace kro {

// Reads the model at `modelPath` and returns its import script; `bumpMap` is the live
// state of the option, asked once per group line as the script is built. Only when the
// whole load has succeeded does `modelDir` become the model's folder (with its closing
// separator): a load that fails for any reason returns nothing and leaves `modelDir` as it was.
ScriptLines LoadModel(const std::string& modelPath, const std::function<bool()>& bumpMap, std::string& modelDir,
                      std::size_t chunkSize = kModelChunkSize);

}  // namespace kro
