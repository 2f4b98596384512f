// One tick of the focus poll against a real application over AT-SPI: the focused element of
// the application and, as the focus watcher reads them, its role and subrole and, for a
// text field, its hints, title element, value and frame. The form peer runs on a private
// X11 desktop with its own session and accessibility buses.

#include <csignal>

#include <benchmark/benchmark.h>

#include "support/form_desktop.h"

using namespace platform;
using testsupport::FormDesktop;
using testsupport::FormField;

namespace {

FormDesktop* desktop = nullptr;
std::optional<AXElement> app;

bool prepare(benchmark::State& state)
{
    if (desktop)
        return true;
    const auto reason = FormDesktop::unavailableReason();
    if (!reason.empty()) {
        state.SkipWithError(("no desktop with an accessibility bus: " + reason).c_str());
        return false;
    }
    desktop = new FormDesktop;  // kept to the end of the process, like Qt
    if (!desktop->trust()) {
        state.SkipWithError("the accessibility bus could not be enabled");
        return false;
    }
    app = desktop->accessibility().applicationElement(desktop->launchForm());
    desktop->accessibility().setMessagingTimeout(*app, 0.25);
    return true;
}

// What the watcher reads of the focused element in one tick.
std::size_t pollTick(Accessibility& ax)
{
    QCoreApplication::processEvents();  // a tick is one turn of the main loop
    auto focused = ax.elementAttribute(*app, AX::focusedUIElement);
    if (!focused)
        return 0;
    const auto role = ax.stringAttribute(*focused, AX::role);
    const auto subrole = ax.stringAttribute(*focused, AX::subrole);
    if (role != "AXTextField" && role != "AXTextArea" && role != "AXComboBox" && role != "AXSearchField")
        return 1;
    std::size_t read = 0;
    for (auto name : {AX::placeholderValue, AX::title, AX::description, AX::help, AX::identifier, AX::domIdentifier})
        read += ax.stringAttribute(*focused, name).has_value();
    if (auto label = ax.elementAttribute(*focused, AX::titleUIElement)) {
        read += ax.stringAttribute(*label, AX::value).has_value();
        read += ax.stringAttribute(*label, AX::title).has_value();
    }
    read += ax.stringAttribute(*focused, AX::value).has_value();
    read += ax.pointAttribute(*focused, AX::position).has_value();
    read += ax.sizeAttribute(*focused, AX::size).has_value();
    return read + subrole.has_value();
}

void focusAndWait(FormField field, std::string_view role)
{
    desktop->focus(field);
    auto& ax = desktop->accessibility();
    FormDesktop::waitUntil([&] {
        auto focused = ax.elementAttribute(*app, AX::focusedUIElement);
        return focused && ax.stringAttribute(*focused, AX::role) == role;
    });
}

// One tick with the focus on the field: a text field (the full read) or a button (two reads).
void BM_FocusPollTick(benchmark::State& state, FormField field, std::string_view role)
{
    if (!prepare(state))
        return;
    focusAndWait(field, role);
    for (auto _ : state)
        benchmark::DoNotOptimize(pollTick(desktop->accessibility()));
}
BENCHMARK_CAPTURE(BM_FocusPollTick, OnTextField, FormField::email, "AXTextField")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FocusPollTick, OnButton, FormField::sendButton, "AXButton")->Unit(benchmark::kMillisecond);

// The tick while the application is stopped, after its one time-out: refused at once.
void BM_FocusPollTickOnStoppedApplication(benchmark::State& state)
{
    if (!prepare(state))
        return;
    focusAndWait(FormField::email, "AXTextField");
    const auto pid = static_cast<Pid>(desktop->peer().processId());
    ::kill(pid, SIGSTOP);
    pollTick(desktop->accessibility());  // the one time-out
    for (auto _ : state)
        benchmark::DoNotOptimize(pollTick(desktop->accessibility()));
    ::kill(pid, SIGCONT);
}
BENCHMARK(BM_FocusPollTickOnStoppedApplication)->Unit(benchmark::kMicrosecond);

}  // namespace
