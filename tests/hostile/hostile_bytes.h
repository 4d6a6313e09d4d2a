#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace kro::hostile {

// A string literal with every byte it holds, NUL bytes included.
template <std::size_t N>
constexpr std::string_view Bytes(const char (&literal)[N])
{
    return {literal, N - 1};
}

// Decodes by the bit patterns and then rules out overlong forms, surrogates and code points
// past U+10FFFF, so it shares no table with the conversion it checks.
inline bool IsValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t point = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, point = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07, smallest = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < static_cast<std::size_t>(length)) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A model made to hurt: NUL bytes and broken UTF-8 everywhere, group names included,
// every kind of line break, and lines that only look like group lines.
inline std::string NulAndBrokenUtf8Model(std::size_t groups, std::uint32_t seed)
{
    static constexpr std::string_view kPieces[] = {
        Bytes("\0"),
        Bytes("\0\0"),
        "\x80",
        "\xBF",
        "\xC0\xAF",
        "\xC3",
        "\xC3\xA9",
        "\xE2\x82",
        "\xE2\x82\xAC",
        "\xED\xA0\x80",
        "\xF0\x9F\x98",
        "\xF0\x9F\x98\x80",
        "\xF4\x90\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\xFE",
        "\xFF",
        "g",
        " ",
        "grp",
        "x",
        "\t",
    };
    static constexpr std::string_view kBreaks[] = {"\n", "\r", "\r\n"};
    std::mt19937 random(seed);
    const auto pick = [&random](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    std::string content(Bytes("\xFF\0first line\0g"));
    for (std::size_t group = 0; group < groups; ++group) {
        content += kBreaks[pick(3)];
        // Some lines are no group line: a NUL, a broken byte or a space before the "g".
        switch (pick(6)) {
        case 0:
            content.append(Bytes("\0g not a group"));
            continue;
        case 1:
            content.append("\xFFg not a group");
            continue;
        case 2:
            content.append("v 1 2 3");
            continue;
        default:
            break;
        }
        content += pick(2) == 0 ? "g " : "g";
        const std::size_t pieces = pick(12);
        for (std::size_t p = 0; p < pieces; ++p) {
            content += kPieces[pick(std::size(kPieces))];
        }
    }
    // Unterminated, and cut inside a sequence.
    content.append(Bytes("\r\ng \xC3\0\xA9 last\xE2\x82"));
    return content;
}

}  // namespace kro::hostile
