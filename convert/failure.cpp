/*
 * Builds the conversion's failures for callers to throw, and turns the exception being handled
 * back into text.
 */
#include "failure.h"

#include <exception>
#include <new>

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

std::string CurrentFailureMessage()
{
    try {
        // Rethrown to sort it by type; with no exception being handled, this calls std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base, whose handler would give the library's wording
        // instead.
        return "Out of memory";  // short enough to need no memory of its own
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown failure";
    }
}

}  // namespace kro
