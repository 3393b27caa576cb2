#include "utils/async/spawn.h"

#include "utils/logger.h"

#include <stdexcept>

namespace {

SpawnErrorHandler& errorHandler()
{
    static SpawnErrorHandler handler = [](const std::exception& error, const QString& what) {
        log_error(error, what);
    };
    return handler;
}

}  // namespace

SpawnErrorHandler setSpawnErrorHandler(SpawnErrorHandler handler)
{
    return std::exchange(errorHandler(), std::move(handler));
}

namespace async_detail {

void reportSpawnFailure(std::exception_ptr error, const QString& what)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        errorHandler()(exception, what);
    } catch (...) {
        errorHandler()(std::runtime_error("unknown exception"), what);
    }
}

}  // namespace async_detail
