/*
 * Passes the command line on unchanged, without the program name, and words the current errno,
 * empty when it is 0.
 */
#include "model_path.h"
#include "system.h"

#include <cerrno>
#include <cstring>

namespace kro {

const PathRules kNativePathRules = PathRules::Posix;

std::vector<std::string> StartCommandLine(int argc, char* argv[])
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string LastSystemError()
{
    return errno == 0 ? std::string() : std::strerror(errno);
}

}  // namespace kro
