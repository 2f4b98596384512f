#pragma once

// Collects the trace lines logged while it lives and makes the trace silent again after.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log.h"

namespace testsupport {

class LogCapture final {
public:
    struct Line {
        std::string category;
        std::string text;
        platform::LogLevel level = platform::LogLevel::trace;
    };

    LogCapture()
    {
        platform::setLogSink([this](platform::LogLevel level, std::string_view category, std::string_view text) {
            lines_.push_back({std::string(category), std::string(text), level});
        });
    }
    ~LogCapture() { platform::setLogSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Line>& lines() const { return lines_; }

    // The lines under one category.
    std::vector<std::string> in(std::string_view category) const
    {
        std::vector<std::string> texts;
        for (const auto& line : lines_)
            if (line.category == category)
                texts.push_back(line.text);
        return texts;
    }

    // The warnings under one category.
    std::vector<std::string> warningsIn(std::string_view category) const
    {
        std::vector<std::string> texts;
        for (const auto& line : lines_)
            if (line.category == category && line.level == platform::LogLevel::warning)
                texts.push_back(line.text);
        return texts;
    }

private:
    std::vector<Line> lines_;
};

}  // namespace testsupport
