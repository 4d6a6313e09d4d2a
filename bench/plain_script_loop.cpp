// The yardstick for kro-obj-script on models whose script is large: the plainest loop that
// writes the same script for a model with LF or CR LF line ends, with no text rule and no
// failure handling. core_bench.sh checks that its output is kro-obj-script's, byte for byte.
//
// Usage: plain_script_loop [--bump-map] MODEL >SCRIPT

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char* argv[])
{
    const bool bumpMap = argc == 3 && std::string_view(argv[1]) == "--bump-map";
    if (argc != 2 && !bumpMap) {
        std::fprintf(stderr, "usage: plain_script_loop [--bump-map] MODEL >SCRIPT\n");
        return 2;
    }
    const std::string_view path = argv[argc - 1];
    std::FILE* model = std::fopen(argv[argc - 1], "rb");
    if (model == nullptr) {
        return 1;
    }
    constexpr std::size_t kChunk = 1 << 20;
    std::vector<char> in(kChunk + 4096);
    std::string out = "objload \"" + std::string(path.substr(path.rfind('/') + 1)) + "\"\r\n\r\n";
    out.reserve(kChunk + 4096);
    std::size_t held = 0;  // bytes of an unfinished line kept at the start of `in`
    bool firstLine = true;
    for (;;) {
        if (held == in.size()) {
            in.resize(2 * in.size());  // a line longer than the buffer
        }
        const std::size_t got = std::fread(in.data() + held, 1, in.size() - held, model);
        if (got == 0 && held == 0) {
            break;
        }
        const bool atEnd = got == 0;
        const char* line = in.data();
        const char* const end = in.data() + held + got;
        while (line < end) {
            const char* lf = static_cast<const char*>(std::memchr(line, '\n', end - line));
            if (lf == nullptr && !atEnd) {
                break;
            }
            const char* next = lf == nullptr ? end : lf + 1;
            const char* stop = lf == nullptr ? end : (lf > line && lf[-1] == '\r' ? lf - 1 : lf);
            if (!firstLine && line < stop && *line == 'g') {
                const std::string_view name(line + std::min<std::ptrdiff_t>(2, stop - line),
                                            stop - line - std::min<std::ptrdiff_t>(2, stop - line));
                out.append("objskin ").append(name).append(" \"texture.jpg\"\r\n");
                if (bumpMap) {
                    out.append("objbumpmap ").append(name).append(" \"normals.jpg\"\r\n");
                }
            }
            firstLine = false;
            line = next;
        }
        held = static_cast<std::size_t>(end - line);
        std::memmove(in.data(), line, held);
        if (atEnd) {
            held = 0;
        }
        if (out.size() >= kChunk) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    out.append("\r\nmdlscale 100\r\n");
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fclose(model);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
