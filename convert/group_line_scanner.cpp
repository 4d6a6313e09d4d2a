#include "group_line_scanner.h"

#include <cstring>
#include <utility>

namespace kro {
namespace {

bool IsLineBreak(char byte)
{
    return byte == '\r' || byte == '\n';
}

// First CR or LF in `text`, or text.size(); memchr twice beats a byte loop on long lines.
std::size_t FindLineBreak(std::string_view text)
{
    const char* begin = text.data();
    std::size_t end = text.size();
    if (const void* lf = std::memchr(begin, '\n', end)) {
        end = static_cast<const char*>(lf) - begin;
    }
    if (const void* cr = std::memchr(begin, '\r', end)) {
        end = static_cast<const char*>(cr) - begin;
    }
    return end;
}

}  // namespace

GroupLineScanner::GroupLineScanner(GroupLineHandler onGroupLine)
    : onGroupLine_(std::move(onGroupLine))
{
}

void GroupLineScanner::Feed(std::string_view chunk)
{
    if (chunk.empty()) {
        return;
    }
    std::size_t position = 0;
    if (inGroupLine_) {
        position = CollectGroupLine(chunk);
        if (inGroupLine_) {
            return;
        }
    }
    const char* data = chunk.data();
    while (position < chunk.size()) {
        const void* found = std::memchr(data + position, 'g', chunk.size() - position);
        if (found == nullptr) {
            break;
        }
        const std::size_t g = static_cast<const char*>(found) - data;
        const bool startsLine = g == 0 ? previousByteEndsLine_ : IsLineBreak(data[g - 1]);
        position = g + 1;
        if (startsLine) {
            inGroupLine_ = true;
            groupLine_.clear();
            position += CollectGroupLine(chunk.substr(position));
            if (inGroupLine_) {
                return;
            }
        }
    }
    previousByteEndsLine_ = IsLineBreak(chunk.back());
}

void GroupLineScanner::Finish()
{
    if (inGroupLine_) {
        EmitGroupLine();
    }
}

std::size_t GroupLineScanner::CollectGroupLine(std::string_view rest)
{
    const std::size_t end = FindLineBreak(rest);
    groupLine_.append(rest.data(), end);
    if (end < rest.size()) {
        EmitGroupLine();
    }
    return end;
}

void GroupLineScanner::EmitGroupLine()
{
    inGroupLine_ = false;
    // The byte behind the "g" (normally a space) is not part of the name.
    const std::string_view name = std::string_view(groupLine_).substr(groupLine_.empty() ? 0 : 1);
    onGroupLine_(name);
}

}  // namespace kro
