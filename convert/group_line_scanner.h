#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kro {

// Receives the name of each group line, in file order: the line from its third byte on.
using GroupLineHandler = std::function<void(std::string_view groupName)>;

// Finds the group lines of a model whose bytes arrive in chunks of any size.
//
// Lines end at CR LF, a lone CR or a lone LF. A group line is any line but the first
// whose first byte is "g". Every CR or LF byte belongs to a terminator, so a "g" starts
// a line after the first exactly when the byte before it is CR or LF (a "g" is never
// the LF half of a CR LF pair). That lets the scan jump from one "g" to the next with
// memchr instead of visiting every line, and keeps only the current group line in memory.
class GroupLineScanner {
public:
    explicit GroupLineScanner(GroupLineHandler onGroupLine);

    void Feed(std::string_view chunk);
    // Call once after the last chunk: a group line without a terminator still counts.
    void Finish();

private:
    // Returns where the unfinished group line ends in `rest`, or rest.size() if it goes on.
    std::size_t CollectGroupLine(std::string_view rest);
    void EmitGroupLine();

    GroupLineHandler onGroupLine_;
    std::string groupLine_;         // the current group line behind its "g"
    bool inGroupLine_ = false;
    bool previousByteEndsLine_ = false;  // the last byte of the previous chunk was CR or LF
};

}  // namespace kro
