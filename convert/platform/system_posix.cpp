#include "system.h"

#include <cerrno>
#include <cstring>

namespace kro {

std::vector<std::string> ProgramArguments(int argc, char* argv[])
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

void PassStandardStreamsAsBytes()
{
}

std::string LastSystemError()
{
    return errno == 0 ? std::string() : std::strerror(errno);
}

}  // namespace kro
