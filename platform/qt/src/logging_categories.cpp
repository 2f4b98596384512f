#include "platform/qt/logging_categories.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QLoggingCategory>
#include <QString>

#include "platform/log.h"

namespace platform {

namespace {

// A category keeps the name it is made with, so each lives as long as the program; the trace
// comes from any thread.
const QLoggingCategory& category(std::string_view name)
{
    static std::mutex mutex;
    static std::map<std::string, std::pair<std::unique_ptr<std::string>, std::unique_ptr<QLoggingCategory>>,
                    std::less<>>
        categories;
    std::lock_guard lock(mutex);
    auto found = categories.find(name);
    if (found == categories.end()) {
        auto stored = std::make_unique<std::string>(name);
        auto made = std::make_unique<QLoggingCategory>(stored->c_str(), QtWarningMsg);
        found = categories.emplace(std::string(name), std::pair{std::move(stored), std::move(made)}).first;
    }
    return *found->second.second;
}

}  // namespace

void routeLogToLoggingCategories()
{
    setLogSink([](LogLevel level, std::string_view name, std::string_view line) {
        const QLoggingCategory& to = category(name);
        const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        if (level == LogLevel::warning)
            qCWarning(to).noquote() << text;
        else
            qCInfo(to).noquote() << text;
    });
}

}  // namespace platform
