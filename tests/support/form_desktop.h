#pragma once

// The Linux backend on a private X11 desktop with a session bus and the accessibility bus,
// and the form peer (nimbra_form_peer) as the other application whose fields it reads. For
// the accessibility tests and benchmarks; one per process, since Qt and the buses are.

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/linux/linux_desktop.h"
#include "support/accessibility_bus.h"
#include "support/run_loop.h"
#include "support/temp_folder.h"
#include "support/x_session.h"

namespace testsupport {

// The form peer's fields, in its order.
enum FormField : int { email, name, password, postalCode, prefecture, city, street, memo, sendButton, receipt };

class FormDesktop final {
public:
    // Why there can be no such desktop here; empty when there can.
    static std::string unavailableReason()
    {
        auto& bus = AccessibilityBus::shared();
        if (!bus.available())
            return bus.reason();
        application();
        return {};
    }

    FormDesktop()
    {
        auto made = platform::linux_desktop::LinuxDesktop::make({
            .settingsFolder = folder_.path() / "settings",
            .autostartFolder = folder_.path() / "autostart",
            .accessibilityPromptTitle = "アクセシビリティ",
            .accessibilityPromptMessage = "有効にしました",
        });
        desktop_ = std::move(std::get<std::unique_ptr<platform::linux_desktop::LinuxDesktop>>(made));
    }

    ~FormDesktop()
    {
        if (peer_) {
            peer_->kill();
            peer_->waitForFinished(5000);
        }
        desktop_.reset();
    }

    platform::linux_desktop::LinuxDesktop& desktop() { return *desktop_; }
    platform::Accessibility& accessibility() { return desktop_->accessibility(); }

    // Turns the accessibility bus on through the trust prompt, as a user's first start does.
    bool trust()
    {
        auto& ax = accessibility();
        if (ax.isProcessTrusted(platform::TrustPrompt::none))
            return true;
        ax.isProcessTrusted(platform::TrustPrompt::show);
        return waitUntil([&] { return ax.isProcessTrusted(platform::TrustPrompt::none); });
    }

    // Starts the form and waits until its window is active and its first field focused.
    platform::Pid launchForm()
    {
        peer_ = std::make_unique<QProcess>();
#ifdef NIMBRA_FORM_PEER
        const std::string program = NIMBRA_FORM_PEER;  // programs outside the tests' folder
#else
        const std::string program = builtProgram("nimbra_form_peer").string();
#endif
        peer_->start(QString::fromStdString(program),
                     {QStringLiteral("-name"), QStringLiteral("com.example.Form")});
        if (!peer_->waitForStarted(5000) || readLine() != "ready")
            throw std::runtime_error("the form peer did not start");
        return static_cast<platform::Pid>(peer_->processId());
    }

    std::string ask(const std::string& command)
    {
        peer_->write(QByteArray::fromStdString(command + "\n"));
        peer_->waitForBytesWritten(5000);
        return readLine();
    }

    void focus(FormField field) { ask("focus " + std::to_string(int(field))); }

    QProcess& peer() { return *peer_; }

    // Runs the main loop until the condition holds, for at most five seconds (or the given
    // time): the peer and the buses are other processes, with their own pace.
    template <class Condition>
    static bool waitUntil(Condition condition, int milliseconds = 5000)
    {
        return runLoopUntil(std::move(condition), milliseconds);
    }

private:
    static QApplication& application()
    {
        static int argc = 1;
        static char name[] = "nimbra-desktop-test";
        static char* argv[] = {name, nullptr};
        static QApplication* app = [] {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            return new QApplication(argc, argv);
        }();
        return *app;
    }

    std::string readLine()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!peer_->canReadLine()) {
            if (elapsed.elapsed() > 10000 || peer_->state() == QProcess::NotRunning)
                return {};
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            peer_->waitForReadyRead(10);
        }
        return peer_->readLine().trimmed().toStdString();
    }

    TempFolder folder_;
    std::unique_ptr<platform::linux_desktop::LinuxDesktop> desktop_;
    std::unique_ptr<QProcess> peer_;
};

}  // namespace testsupport
