#include "failure.h"

namespace kro {

ConvertFailure OpenFailure(const std::string& path)
{
    return ConvertFailure("Unable to open file \"" + path + "\"");
}

ConvertFailure CreateFailure(const std::string& path)
{
    return ConvertFailure("Unable to create file \"" + path + "\"");
}

ConvertFailure ReadFailure()
{
    return ConvertFailure("Stream read error");
}

ConvertFailure WriteFailure()
{
    return ConvertFailure("Stream write error");
}

}  // namespace kro
