#pragma once

#include <cstdint>
#include <string>

namespace kro::bench {

enum class LineEnds { Lf, CrLf, Cr, Mixed };  // Mixed picks one of the three for every line

enum class ModelText {
    Geometry,        // vertex, texture coordinate, normal and face lines, as exporters write
    GDense,          // comment lines where about half the bytes are "g", never at a line start
    LongLines,       // geometry lines of about 1.5 MiB, longer than the core reads at once
    GroupEveryLine,  // nothing but group lines after the first line
};

struct ModelShape {
    ModelText text = ModelText::Geometry;
    LineEnds lineEnds = LineEnds::Lf;
    std::uint64_t bytes = 0;   // the file's size, overshot by at most a line or two
    std::uint64_t groups = 0;  // group lines spread evenly; GroupEveryLine makes every line one
};

struct GeneratedModel {
    std::uint64_t bytes = 0;
    std::uint64_t groups = 0;
};

// The name of group `index` (from 0) in every text but GroupEveryLine and LongLines, which
// add to it to look like exporters' names.
std::string GroupName(std::uint64_t index);

// Writes the model: a comment first, so that no group line is the first line (which would
// not count), then the text. The same shape and seed give the same bytes.
// Throws std::runtime_error when the file cannot be written.
GeneratedModel WriteModel(const std::string& path, const ModelShape& shape, std::uint64_t seed = 1);

// Writes a model of a comment and one group line whose name is `nameBytes` bytes of letters,
// written a few megabytes at a time whatever its size. With `nulFirst` the name's first byte
// is a NUL instead, so a script keeps nothing of it.
// Throws std::runtime_error when the file cannot be written.
GeneratedModel WriteLongNameModel(const std::string& path, std::uint64_t nameBytes,
                                  bool nulFirst = false, LineEnds lineEnds = LineEnds::Lf);

}  // namespace kro::bench
