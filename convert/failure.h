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

// The text the user is shown for the failure being handled; call it only inside a catch
// block. Memory running out, wherever it happens, is "Out of memory"; a failure of the
// system's own or of the standard library says what it is; anything else is an "Unknown
// failure". Both programs report failures through it, so they say the same.
std::string CurrentFailureMessage();

}  // namespace kro
