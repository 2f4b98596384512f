#include <string>
#include <vector>

#include <QLoggingCategory>
#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/qt/logging_categories.h"
#include "support/log_capture.h"

namespace {

TEST(Log, IsSilentWithoutASinkAndDeliversCategoryAndLineWithOne)
{
    platform::log("nimbra.test", "before any sink");  // must not crash or reach a later sink

    std::vector<std::string> seen;
    platform::setLogSink([&](platform::LogLevel level, std::string_view category, std::string_view line) {
        seen.push_back(std::string(level == platform::LogLevel::warning ? "warning " : "") + std::string(category) +
                       ": " + std::string(line));
    });
    platform::log("nimbra.store", "history.json cannot be written: No space left on device");
    platform::warn("nimbra.store", "a copied image was lost");
    platform::setLogSink({});
    platform::log("nimbra.store", "after the sink was removed");

    EXPECT_EQ(seen, (std::vector<std::string>{"nimbra.store: history.json cannot be written: No space left on device",
                                              "warning nimbra.store: a copied image was lost"}));
}

TEST(Log, ASinkMayReplaceItselfWhileItRuns)
{
    testsupport::LogCapture capture;
    int calls = 0;
    platform::setLogSink([&](platform::LogLevel, std::string_view, std::string_view) {
        ++calls;
        platform::setLogSink({});
        platform::log("nimbra.test", "from inside the sink");
    });
    platform::log("nimbra.test", "first");
    platform::log("nimbra.test", "second");
    EXPECT_EQ(calls, 1);
}

// The program's route: each category becomes a logging category of the toolkit; a trace is
// silent until QT_LOGGING_RULES (or filter rules) switch it on, a warning is written anyway.
std::vector<std::string>& delivered()
{
    static std::vector<std::string> messages;
    return messages;
}

TEST(Log, TheProgramsRouteMakesTracesSilentByDefaultAndWarningsHeard)
{
    delivered().clear();
    const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        delivered().push_back(std::string(type == QtWarningMsg ? "warning " : type == QtInfoMsg ? "info " : "other ") +
                              context.category + ": " + text.toStdString());
    });
    platform::routeLogToLoggingCategories();

    platform::log("nimbra.store", "history.json is written again");
    platform::warn("nimbra.store", "a copied image is not recorded");
    QLoggingCategory::setFilterRules(QStringLiteral("nimbra.store.info=true"));
    platform::log("nimbra.store", "now asked for");
    platform::log("nimbra.cloud", "not asked for");

    platform::setLogSink({});
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    EXPECT_EQ(delivered(), (std::vector<std::string>{"warning nimbra.store: a copied image is not recorded",
                                                     "info nimbra.store: now asked for"}));
}

}  // namespace
