#pragma once

// A trace of failures the program absorbs (a file it could not write, a record it could not
// decode): one line under a dotted category ("nimbra.store", "nimbra.sync", "nimbra.settings",
// "nimbra.cloud" ...). Most lines are a trace, silent unless asked for; a warning is for a
// failure the user would want to hear of even so: a copy that is lost, a sync that stopped.
// Silent until start-up installs a sink; the application routes the lines to its logging
// categories. Lines say what failed and where (file name, errno text), never clip text or
// secrets. Safe to call from any thread; the sink runs on the caller's thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace platform {

enum class LogLevel { trace, warning };

using LogSink = std::function<void(LogLevel level, std::string_view category, std::string_view line)>;

namespace detail {

struct LogState {
    std::mutex mutex;
    std::shared_ptr<const LogSink> sink;
};

inline LogState& logState()
{
    static LogState state;
    return state;
}

}  // namespace detail

// Replaces the sink; an empty one makes the trace silent again (the default).
inline void setLogSink(LogSink sink)
{
    auto shared = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    auto& state = detail::logState();
    std::lock_guard lock(state.mutex);
    state.sink = std::move(shared);
}

inline void log(LogLevel level, std::string_view category, std::string_view line)
{
    auto& state = detail::logState();
    std::shared_ptr<const LogSink> sink;
    {
        std::lock_guard lock(state.mutex);
        sink = state.sink;
    }
    // Called outside the lock, so a sink may log or replace itself.
    if (sink)
        (*sink)(level, category, line);
}

inline void log(std::string_view category, std::string_view line)
{
    log(LogLevel::trace, category, line);
}

inline void warn(std::string_view category, std::string_view line)
{
    log(LogLevel::warning, category, line);
}

}  // namespace platform
