// The yardstick for kro-obj-script on models whose script is large: the plainest loop that
// writes the same script for a model with LF or CR LF line ends, with no text rule and no
// failure handling. core_bench.sh checks that its output is kro-obj-script's, byte for byte.
// It streams: the model is read in chunks and a group name goes out as it is read, so a
// line of any length takes no more memory than a short one (with --bump-map the name is
// kept as well, for its second line).
//
// Usage: plain_script_loop [--bump-map] MODEL >SCRIPT

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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
    static char in[kChunk];
    std::string out = "objload \"" + std::string(path.substr(path.rfind('/') + 1)) + "\"\r\n\r\n";
    out.reserve(2 * kChunk);
    std::string name;  // kept only for the bump-map line
    bool firstLine = true;
    bool atLineStart = true;
    bool inGroup = false;
    bool heldCr = false;   // a CR ended the last chunk inside a group line: its LF may follow
    std::size_t skip = 0;  // bytes of the group line still to come before its name

    auto nameBytes = [&](const char* from, const char* to) {
        const std::size_t skipped = std::min(skip, static_cast<std::size_t>(to - from));
        skip -= skipped;
        from += skipped;
        out.append(from, to);
        if (bumpMap) {
            name.append(from, to);
        }
        if (out.size() >= kChunk) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    };
    auto endGroup = [&] {
        out.append(" \"texture.jpg\"\r\n");
        if (bumpMap) {
            out.append("objbumpmap ").append(name).append(" \"normals.jpg\"\r\n");
            name.clear();
        }
        inGroup = false;
    };

    for (;;) {
        const std::size_t got = std::fread(in, 1, kChunk, model);
        if (got == 0) {
            break;
        }
        const char* p = in;
        const char* const end = p + got;
        while (p < end) {
            if (atLineStart) {
                atLineStart = false;
                if (!firstLine && *p == 'g') {
                    inGroup = true;
                    skip = 2;
                    out.append("objskin ");
                }
                firstLine = false;
            }
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (inGroup) {
                const char* stop = lf == nullptr ? end : lf;
                if (heldCr) {
                    heldCr = false;
                    if (lf != p) {  // not the CR of a CR LF after all
                        nameBytes("\r", "\r" + 1);
                    }
                }
                if (stop > p && stop[-1] == '\r') {
                    --stop;  // before an LF, the CR of the line's end; else, maybe so
                    heldCr = lf == nullptr;
                }
                nameBytes(p, stop);
                if (lf != nullptr) {
                    endGroup();
                }
            }
            if (lf == nullptr) {
                break;
            }
            p = lf + 1;
            atLineStart = true;
        }
        if (out.size() >= kChunk) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    if (inGroup) {  // the last line, without a line end
        if (heldCr) {
            nameBytes("\r", "\r" + 1);
        }
        endGroup();
    }
    out.append("\r\nmdlscale 100\r\n");
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fclose(model);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
