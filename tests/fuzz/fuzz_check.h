#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kro::fuzz {

// Shows bytes so that CR, LF, NUL and invalid UTF-8 stay visible in the report.
inline void PrintEscaped(const char* label, std::string_view bytes)
{
    std::fprintf(stderr, "%s (%zu bytes): \"", label, bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7F && value != '"' && value != '\\') {
            std::fputc(value, stderr);
        } else {
            std::fprintf(stderr, "\\x%02X", value);
        }
    }
    std::fputs("\"\n", stderr);
}

// A broken rule aborts, so that libFuzzer reports it as a crash and keeps the input.
[[noreturn]] inline void Fail(const char* rule)
{
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
}

inline void Require(bool holds, const char* rule)
{
    if (!holds) {
        Fail(rule);
    }
}

inline void RequireEqual(std::string_view actual, std::string_view expected, const char* rule)
{
    if (actual != expected) {
        PrintEscaped("actual", actual);
        PrintEscaped("expected", expected);
        Fail(rule);
    }
}

}  // namespace kro::fuzz
