// Writes one generated model for the benchmark script.
// Usage: generate_model TEXT LINE_ENDS BYTES GROUPS PATH
//   TEXT       geometry, g-dense, long-lines or group-every-line; or long-name or nul-name,
//              one group line whose name is BYTES bytes of letters (nul-name: its first a
//              NUL), GROUPS ignored
//   LINE_ENDS  lf, crlf, cr or mixed
// Prints the model's size in bytes and its number of group lines.

#include "model_generator.h"

#include <cstdio>
#include <exception>
#include <map>
#include <string>

int main(int argc, char* argv[])
{
    using kro::bench::LineEnds;
    using kro::bench::ModelText;
    const std::map<std::string, ModelText> texts = {
        {"geometry", ModelText::Geometry},
        {"g-dense", ModelText::GDense},
        {"long-lines", ModelText::LongLines},
        {"group-every-line", ModelText::GroupEveryLine}};
    const std::map<std::string, LineEnds> lineEnds = {{"lf", LineEnds::Lf},
                                                      {"crlf", LineEnds::CrLf},
                                                      {"cr", LineEnds::Cr},
                                                      {"mixed", LineEnds::Mixed}};
    const bool longName =
        argc == 6 && (argv[1] == std::string("long-name") || argv[1] == std::string("nul-name"));
    if (argc != 6 || (!texts.contains(argv[1]) && !longName) || !lineEnds.contains(argv[2])) {
        std::fprintf(stderr, "usage: generate_model geometry|g-dense|long-lines|group-every-line|"
                             "long-name|nul-name lf|crlf|cr|mixed BYTES GROUPS PATH\n");
        return 2;
    }
    try {
        const kro::bench::GeneratedModel model =
            longName
                ? kro::bench::WriteLongNameModel(argv[5], std::stoull(argv[3]),
                                                 argv[1] == std::string("nul-name"),
                                                 lineEnds.at(argv[2]))
                : kro::bench::WriteModel(argv[5], {texts.at(argv[1]), lineEnds.at(argv[2]),
                                                   std::stoull(argv[3]), std::stoull(argv[4])});
        std::printf("%llu %llu\n", static_cast<unsigned long long>(model.bytes),
                    static_cast<unsigned long long>(model.groups));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "generate_model: %s\n", failure.what());
        return 1;
    }
    return 0;
}
