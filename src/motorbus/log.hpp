// The library's log facade: one logger per process, installed once. The
// library itself emits no records; the facade is where a host may listen.
#pragma once

#include <memory>
#include <string_view>

namespace motorbus::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

class Logger {
public:
    virtual ~Logger() = default;
    virtual bool enabled(Level level, std::string_view target) = 0;
    virtual void record(Level level, std::string_view target, std::string_view message) = 0;
};

// False when a logger is already installed; the new one is dropped.
bool install(std::unique_ptr<Logger> logger);
bool installed();
void record(Level level, std::string_view target, std::string_view message);

}  // namespace motorbus::log
