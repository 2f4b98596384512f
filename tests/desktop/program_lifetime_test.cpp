// The program itself, started and quit as people do on the private X11 desktop: a second
// start over the same data folder refuses, whatever its environment says, and quitting from
// the tray's menu while a large image is being captured ends cleanly (in the sanitizer build,
// without a report). The test is the desktop's tray host and the clipboard's owner.

#include <signal.h>

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <gtest/gtest.h>

#include "desktop/support/status_notifier_host.h"
#include "support/accessibility_bus.h"
#include "support/run_loop.h"
#include "support/temp_folder.h"

namespace {

using Host = testsupport::StatusNotifierHost;
namespace fs = std::filesystem;

// An image on the clipboard, handed over only when asked for; says when it is.
class ImageOffer final : public QMimeData {
public:
    ImageOffer(QByteArray png, bool& asked) : png_(std::move(png)), asked_(asked) {}

    QStringList formats() const override { return {QStringLiteral("image/png")}; }
    bool hasFormat(const QString& type) const override { return type == QLatin1String("image/png"); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (type != QLatin1String("image/png"))
            return {};
        asked_ = true;
        return png_;
    }

private:
    QByteArray png_;
    bool& asked_;
};

// A screen's worth of a picture: 3840 × 2160, with enough detail that decoding and encoding
// it take a while.
QByteArray fourKScreenshot()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x * 7) ^ (y * 3), (x + y) & 0xff, ((x * y) >> 6) & 0xff);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class ProgramLifetime : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host comes before the program asks for a tray.
        if (!Host::shared().available())
            GTEST_SKIP() << Host::shared().reason();
        // On, as after the user's first start: the program asks nothing then.
        testsupport::AccessibilityBus::shared().enable();
    }

    void TearDown() override
    {
        for (auto& process : started_)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
    }

    // The user's session, with or without a runtime folder.
    QProcessEnvironment environment(bool withRuntimeFolder) const
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        const auto set = [&](const char* name, const fs::path& path) {
            fs::create_directories(path);
            environment.insert(QString::fromLatin1(name), QString::fromStdString(path.string()));
        };
        set("HOME", folder_.path() / "home");
        set("XDG_DATA_HOME", folder_.path() / "data");
        set("XDG_CONFIG_HOME", folder_.path() / "config");
        if (withRuntimeFolder)
            set("XDG_RUNTIME_DIR", folder_.path() / "runtime");
        else
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // What matters here is misuse of memory; the toolkit's process-long caches are no leaks.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return environment;
    }

    QProcess& start(const QProcessEnvironment& environment)
    {
        auto& process = *started_.emplace_back(std::make_unique<QProcess>());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(NIMBRA_PROGRAM), {});
        EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
        return process;
    }

    // The program's tray item, once it has one: by then it holds its data folder.
    static std::optional<Host::Item> itemOf(const QProcess& process)
    {
        std::optional<Host::Item> found;
        testsupport::runLoopUntil(
            [&] {
                for (const auto& item : Host::shared().items()) {
                    const auto pid = Host::call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("GetConnectionUnixProcessID"), {item.service});
                    if (!pid.arguments().isEmpty() && pid.arguments().front().toLongLong() == process.processId())
                        found = item;
                }
                return found.has_value() || process.state() == QProcess::NotRunning;
            },
            30000);
        return found;
    }

    // The menu is made anew whenever the history changes, and with it the ids of its
    // entries: an entry read just before a change is gone when it is clicked, and the user
    // clicks the new one.
    static bool quitFromTheMenu(QProcess& program, const Host::Item& item)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            for (const auto& row : Host::menu(item))
                if (row.label == "Nimbra を終了")
                    Host::click(item, row.id);
            if (ended(program, 5000 + attempt * 10000))
                return true;
        }
        return false;
    }

    static bool ended(QProcess& process, int milliseconds)
    {
        return testsupport::runLoopUntil([&] { return process.state() == QProcess::NotRunning; }, milliseconds);
    }

    testsupport::TempFolder folder_;
    std::vector<std::unique_ptr<QProcess>> started_;
};

TEST_F(ProgramLifetime, ASecondStartOverTheSameDataFolderRefusesWhateverItsEnvironmentSays)
{
    for (const bool firstHasRuntimeFolder : {true, false}) {
        SCOPED_TRACE(firstHasRuntimeFolder ? "the second without XDG_RUNTIME_DIR" : "the first without XDG_RUNTIME_DIR");
        QProcess& first = start(environment(firstHasRuntimeFolder));
        ASSERT_TRUE(itemOf(first)) << first.readAllStandardError().toStdString();

        QProcess& second = start(environment(!firstHasRuntimeFolder));
        ASSERT_TRUE(ended(second, 30000));
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_NE(second.readAllStandardError().toStdString().find("Nimbra はすでに起動しています。"), std::string::npos);
        EXPECT_EQ(first.state(), QProcess::Running);

        first.terminate();
        ASSERT_TRUE(ended(first, 30000));
    }
}

TEST_F(ProgramLifetime, QuittingFromTheMenuWhileALargeImageIsCapturedEndsCleanly)
{
    constexpr int rounds = 20;
    const QByteArray screenshot = fourKScreenshot();
    const fs::path history = folder_.path() / "data" / "Ravix" / "history.json";
    int quitBeforeListed = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QProcess& program = start(environment(true));
        const auto item = itemOf(program);
        ASSERT_TRUE(item) << program.readAllStandardError().toStdString();

        // Copied now, after the program's start; it reads the image at its next look.
        bool asked = false;
        QGuiApplication::clipboard()->setMimeData(new ImageOffer(screenshot, asked));
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return asked; }, 30000));
        // Quit at another moment of the capture each round: while the image comes over, is
        // decoded, encoded or written.
        QElapsedTimer since;
        since.start();
        testsupport::runLoopUntil([&] { return since.elapsed() >= (round % 10) * 60; }, 1000);
        ASSERT_TRUE(quitFromTheMenu(program, *item));
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(program.exitCode(), 0) << errors;
        for (const char* report : {"AddressSanitizer", "runtime error", "ThreadSanitizer"})
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;
        if (testsupport::readFile(history).find("\"kind\":\"image\"") == std::string::npos)
            ++quitBeforeListed;
    }
    // At least one quit came while the capture was under way.
    EXPECT_GT(quitBeforeListed, 0);
}

}  // namespace
