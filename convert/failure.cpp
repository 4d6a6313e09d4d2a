#include "failure.h"

#include <exception>
#include <new>
#include <utility>

namespace kro {

ConvertFailure OpenFailure(const std::string& path, std::string reason)
{
    return ConvertFailure("Unable to open file \"" + path + "\"", std::move(reason));
}

ConvertFailure CreateFailure(const std::string& path)
{
    return ConvertFailure("Unable to create file \"" + path + "\"");
}

ConvertFailure ReadFailure(std::string reason)
{
    return ConvertFailure("Stream read error", std::move(reason));
}

ConvertFailure WriteFailure(std::string reason)
{
    return ConvertFailure("Stream write error", std::move(reason));
}

std::string CurrentFailureMessage()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "Out of memory";  // short enough to need no memory of its own
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown failure";
    }
}

std::string CurrentFailureReason()
{
    try {
        throw;
    } catch (const ConvertFailure& failure) {
        return failure.Reason();
    } catch (...) {
        return {};
    }
}

}  // namespace kro
