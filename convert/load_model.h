#pragma once

#include "import_script.h"

#include <string>

namespace kro {

// Reads the model at `modelPath` and returns its import script. Only when the whole load
// has succeeded does `modelDir` become the model's folder (with its closing separator):
// a load that fails for any reason returns nothing and leaves `modelDir` as it was.
ScriptLines LoadModel(const std::string& modelPath, const BumpMapOption& bumpMap,
                      std::string& modelDir);

}  // namespace kro
