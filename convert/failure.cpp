/*
 * Builds failures from a fixed message and an optional separate reason, and turns the exception
 * being handled back into display text.
 */
#include "failure.h"

#include <exception>
#include <new>
#include <utility>

namespace kro {

ConvertFailure OpenFailure(const std::string& path, std::string reason)
{
    return {"Unable to open file \"" + path + "\"", std::move(reason)};
}

ConvertFailure CreateFailure(const std::string& path, std::string reason)
{
    return {"Unable to create file \"" + path + "\"", std::move(reason)};
}

ConvertFailure ReadFailure(std::string reason)
{
    return {"Stream read error", std::move(reason)};
}

ConvertFailure WriteFailure(std::string reason)
{
    return {"Stream write error", std::move(reason)};
}

std::string CurrentFailureMessage(std::string* reason)
{
    // The derived types are caught before std::exception, which would otherwise take them first
    // and lose the reason.
    try {
        // Rethrows the caller's current exception to sort it by type; with none active, this calls
        // std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        return "Out of memory";  // short enough to need no memory of its own
    } catch (const ConvertFailure& failure) {
        if (reason != nullptr) {
            *reason = failure.reason;
        }
        return failure.what();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown failure";
    }
}

}  // namespace kro
