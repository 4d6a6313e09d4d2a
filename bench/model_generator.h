#pragma once

#include <cstdint>
#include <string>

namespace kro::bench {

enum class LineEnd { Lf, CrLf };

struct ModelShape {
    std::uint64_t bytes = 0;   // exact file size
    std::uint64_t groups = 0;  // group lines, one at the start of each equal share of the file
    LineEnd lineEnd = LineEnd::Lf;
};

struct GeneratedModel {
    std::uint64_t lines = 0;  // every line ends with a terminator, so this is also wc -l's count
};

// Empty when the generator can produce the shape exactly, otherwise the reason it cannot.
std::string CheckModelShape(const ModelShape& shape);

// The name the generator gives group `index` (counted from 0).
std::string GroupName(std::uint64_t index);

// Writes a model of exactly `shape.bytes` bytes: a comment line (so no group line is the
// first line, which would not count as one), then per group a group line followed by
// vertex, texture coordinate, normal and face lines. The same seed gives the same bytes.
// Throws std::runtime_error when the file cannot be written.
GeneratedModel WriteModel(const std::string& path, const ModelShape& shape, std::uint64_t seed);

}  // namespace kro::bench
