/*
 * Keeps the single process-wide logger in an atomic pointer, set once by compare-and-swap and
 * never replaced or freed. record forwards to it when one is installed.
 */
#include "motorbus/log.hpp"

#include <atomic>

namespace motorbus::log {

namespace {
std::atomic<Logger*> installed_logger{nullptr};
}

bool install(std::unique_ptr<Logger> logger) {
    Logger* expected = nullptr;
    // On failure the unique_ptr still owns the new logger and destroys it on return.
    if (!installed_logger.compare_exchange_strong(expected, logger.get())) return false;
    logger.release();  // lives for the rest of the process
    return true;
}

bool installed() { return installed_logger.load() != nullptr; }

void record(Level level, std::string_view target, std::string_view message) {
    Logger* logger = installed_logger.load();
    // Trace records are dropped before the logger is asked.
    if (logger != nullptr && level <= Level::Debug && logger->enabled(level, target))
        logger->record(level, target, message);
}

}  // namespace motorbus::log
