// The yardstick for the group scan on every shape: the plainest loop that visits each line of
// a model, one memchr call per line break, and writes nothing. Its line break is LF, or with
// --cr a CR, so that a model with CR line ends has its lines visited too.
//
// Usage: line_break_loop [--cr] MODEL

#include <cstdio>
#include <cstring>
#include <string_view>

int main(int argc, char* argv[])
{
    const bool cr = argc == 3 && std::string_view(argv[1]) == "--cr";
    if (argc != 2 && !cr) {
        std::fprintf(stderr, "usage: line_break_loop [--cr] MODEL\n");
        return 2;
    }
    std::FILE* model = std::fopen(argv[argc - 1], "rb");
    if (model == nullptr) {
        return 1;
    }
    const char lineBreak = cr ? '\r' : '\n';
    constexpr std::size_t kChunk = 1 << 20;
    // On a page, as the program's own chunk is, so both read at the same speed.
    alignas(4096) static char in[kChunk];
    unsigned long long lines = 0;
    for (std::size_t got; (got = std::fread(in, 1, kChunk, model)) != 0;) {
        const char* const end = in + got;
        for (const char* p = in; (p = static_cast<const char*>(std::memchr(p, lineBreak, end - p)));
             ++p) {
            ++lines;
        }
    }
    std::fclose(model);
    std::printf("%llu\n", lines);
    return 0;
}
