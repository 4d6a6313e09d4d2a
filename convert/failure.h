#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace kro {

// Every failure the conversion raises carries the exact text the user is shown, and beside it
// the system's own reason where it gave one, which the window never shows.
struct ConvertFailure : std::runtime_error {
    ConvertFailure(const std::string& message, std::string why)
        : std::runtime_error(message),
          reason(std::move(why))
    {
    }

    std::string reason;
};

// The model file could not be opened; `path` is the model path as chosen.
ConvertFailure OpenFailure(const std::string& path, std::string reason = {});

// The script file could not be created or replaced; `path` is the script file path.
ConvertFailure CreateFailure(const std::string& path, std::string reason = {});

// Reading the opened model failed part way: a short script would look plausible but be wrong.
ConvertFailure ReadFailure(std::string reason = {});

// The script bytes could not all be stored.
ConvertFailure WriteFailure(std::string reason = {});

// The text the user is shown for the failure being handled; call it only inside a catch
// block. Memory running out, wherever it happens, is "Out of memory"; a failure of the
// system's own or of the standard library says what it is; anything else is an "Unknown
// failure". Both programs report failures through it, so they say the same. Where `reason`
// is given, it gets the system's reason for the failure (empty where it gave none).
std::string CurrentFailureMessage(std::string* reason = nullptr);

}  // namespace kro
