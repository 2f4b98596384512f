#include "ui/settings_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "logic/app_settings.h"
#include "logic/screen_geometry.h"
#include "logic/shortcut.h"
#include "platform/screens.h"
#include "strings.h"
#include "ui/exclusion_settings.h"
#include "ui/form_controls.h"
#include "ui/shortcut_recorder_view.h"
#include "ui/style.h"
#include "ui/window_placement.h"

namespace nimbra {

namespace {

constexpr int windowWidth = 480;
constexpr QColor errorOrange(255, 149, 0);

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(style::font(style::TextStyle::body, QFont::DemiBold));
    label->setContentsMargins(4, 0, 0, 0);
    return label;
}

}  // namespace

// --- GeneralSettingsView -------------------------------------------------------------------

GeneralSettingsView::GeneralSettingsView(AppSettings& settings, RecorderFacilities recorders, QWidget* parent)
    : QWidget(parent), settings_(settings), launchSwitch_(new SwitchButton), launchError_(nullptr),
      suggestionsSwitch_(new SwitchButton), resetButton_(new QPushButton(qt(strings::resetToDefaults)))
{
    setMinimumHeight(320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(6);

    auto* first = new FormSection(this);
    first->addLabeledRow(qt(strings::launchAtLoginSwitch), launchSwitch_);
    launchError_ = makeCaption(QString(), errorOrange, first);
    launchError_->setContentsMargins(10, 0, 10, 6);
    launchError_->setTextFormat(Qt::PlainText);
    first->addRow(launchError_);
    first->addLabeledRow(qt(strings::suggestionsSwitch), suggestionsSwitch_);
    layout->addWidget(first);
    layout->addSpacing(10);

    layout->addWidget(sectionHeader(qt(strings::shortcutsHeader), this));
    auto* second = new FormSection(this);
    const std::pair<std::string_view, ShortcutRole> rows[] = {
        {strings::historyShortcutLabel, ShortcutRole::history},
        {strings::acceptShortcutLabel, ShortcutRole::accept},
        {strings::queueShortcutLabel, ShortcutRole::queue},
    };
    for (const auto& [label, role] : rows) {
        auto* recorder = new ShortcutRecorderView(settings_, role, recorders.localKeyMonitor, recorders.sound);
        recorders_.push_back(recorder);
        second->addLabeledRow(qt(label), recorder);
    }
    auto* help = makeCaption(qt(strings::shortcutsHelp), style::secondary(*this), second);
    help->setContentsMargins(10, 6, 10, 6);
    second->addRow(help);
    auto* resetRow = new QWidget(second);
    auto* resetLayout = new QHBoxLayout(resetRow);
    resetLayout->setContentsMargins(10, 6, 10, 8);
    resetLayout->addStretch(1);
    resetLayout->addWidget(resetButton_);
    second->addRow(resetRow);
    layout->addWidget(second);
    layout->addStretch(1);

    // The launch switch asks the service and then shows what it says, never its own state.
    connect(launchSwitch_, &SwitchButton::clicked, this, [this](bool on) {
        settings_.setLaunchAtLogin(on);
        refresh();
    });
    connect(suggestionsSwitch_, &SwitchButton::clicked, this, [this](bool on) { settings_.setSuggestionsEnabled(on); });
    connect(resetButton_, &QPushButton::clicked, this, [this] { resetShortcuts(); });
    observation_ = settings_.observeValues([this] { refresh(); });
    refresh();
}

GeneralSettingsView::~GeneralSettingsView() = default;

void GeneralSettingsView::refresh()
{
    launchSwitch_->setChecked(settings_.launchAtLogin());
    const auto& error = settings_.launchAtLoginError();
    launchError_->setText(error ? qt(*error) : QString());
    launchError_->setVisible(error.has_value());
    suggestionsSwitch_->setChecked(settings_.suggestionsEnabled());
    for (auto* recorder : recorders_)
        recorder->refresh();
}

void GeneralSettingsView::resetShortcuts()
{
    settings_.setHistoryShortcut(Shortcut::historyDefault());
    settings_.setAcceptShortcut(Shortcut::acceptDefault());
    settings_.setQueueShortcut(Shortcut::queueDefault());
}

void GeneralSettingsView::refreshLaunchAtLogin()
{
    settings_.refreshLaunchAtLogin();
    refresh();
}

void GeneralSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        refreshLaunchAtLogin();
}

// --- SettingsView --------------------------------------------------------------------------

SettingsView::SettingsView(AppSettings& settings, ExclusionStore& exclusions, const platform::Workspace& workspace,
                           RecorderFacilities recorders, QWidget* parent)
    : QWidget(parent), tabs_(new QTabWidget(this)), general_(new GeneralSettingsView(settings, recorders)),
      exclusions_(new ExclusionSettingsView(exclusions, workspace))
{
    setFixedWidth(windowWidth);
    setFont(style::font(style::TextStyle::body));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    tabs_->addTab(general_, style::symbolIcon("gearshape", style::primary(*this)), qt(strings::settingsGeneralTab));
    tabs_->addTab(exclusions_, style::symbolIcon("hand.raised", style::primary(*this)),
                  qt(strings::settingsExclusionsTab));
    tabs_->setCurrentIndex(0);
    layout->addWidget(tabs_);
}

// --- SettingsWindowController --------------------------------------------------------------

SettingsWindowController::SettingsWindowController(AppSettings& settings, ExclusionStore& exclusions,
                                                   Facilities facilities)
    : settings_(settings), exclusions_(exclusions), facilities_(facilities)
{
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::show()
{
    if (!window_) {
        // Titled and closable only: no resizing, no minimising.
        window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                         Qt::CustomizeWindowHint);
        window_->setWindowTitle(qt(strings::settingsWindowTitle));
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window always takes the size its content asks for (a message under the launch
        // switch makes it taller), and the user cannot resize it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        view_ = new SettingsView(settings_, exclusions_, facilities_.workspace,
                                 {facilities_.localKeyMonitor, facilities_.sound}, window_.get());
        layout->addWidget(view_);
        layout->activate();
        if (const auto screen = facilities_.screens.mainScreen()) {
            const auto& visible = screen->visibleFrame;
            setFrameOrigin(*window_, facilities_.screens,
                           {visible.midX() - window_->width() / 2.0, visible.midY() - window_->height() / 2.0});
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace nimbra
