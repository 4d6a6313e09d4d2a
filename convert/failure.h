#pragma once

#include <stdexcept>
#include <string>

namespace kro {

// Every failure the conversion raises carries the exact text the user is shown.
class ConvertFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The model file could not be opened; `path` is the model path as chosen.
ConvertFailure OpenFailure(const std::string& path);

// The script file could not be created or replaced; `path` is the script file path.
ConvertFailure CreateFailure(const std::string& path);

// Reading the opened model failed part way: a short script would look plausible but be wrong.
ConvertFailure ReadFailure();

// The script bytes could not all be stored.
ConvertFailure WriteFailure();

}  // namespace kro
