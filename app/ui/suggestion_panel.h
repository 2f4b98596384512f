#pragma once

// The strip of suggestions beside an empty input field of another application: the symbol of
// the field's kind, one capsule per clip (the first, which Tab pastes, with a "Tab" badge) and
// a close button. It never takes the keyboard focus and never activates the program, so the
// user keeps typing in the other application and a first click on a capsule acts at once. It
// hides itself 12 s after it was last shown.
//
// One controller lives for the whole process, made at start-up by the application delegate,
// which passes closures that hold the delegate weakly. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "platform/geometry.h"
#include "platform/lifetime_guard.h"
#include "ravix/clip_item.h"

namespace platform {
class Scheduler;
class Screens;
class WorkItem;
}  // namespace platform

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace nimbra {

struct SuggestionViewModel {
    // In the order given; the first is the one Tab pastes.
    std::vector<ravix::ClipItem> items;
    // The kind the field wants; its symbol leads the strip.
    ravix::ClipKind kind = ravix::ClipKind::text;
};

// A frameless, translucent window above other applications' windows on every desktop that
// never takes the keyboard focus: the window manager leaves it alone (no focus, no
// activation), while clicks still reach it.
class NonKeyPanel final : public QWidget {
    Q_OBJECT
public:
    NonKeyPanel();
};

// One suggested clip: its preview on a capsule, with the "Tab" badge on the first.
class SuggestionCapsule final : public QAbstractButton {
    Q_OBJECT
public:
    SuggestionCapsule(const ravix::ClipItem& clip, bool isFirst, QWidget* parent);

    QSize sizeHint() const override;
    bool hasBadge() const { return isFirst_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isFirst_;
};

// The strip itself, redrawn from the model on reload().
class SuggestionView final : public QWidget {
    Q_OBJECT
public:
    SuggestionView(const SuggestionViewModel& model, std::function<void(const ravix::ClipItem&)> onPick,
                   std::function<void()> onClose, QWidget* parent);

    void reload();
    // Square and fully opaque, for a desktop where nothing shows through a window (no
    // compositing manager), which would draw the rounded corners' outside black.
    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }

    QLabel* kindSymbol() const { return kindSymbol_; }
    std::vector<SuggestionCapsule*> capsules() const;
    QToolButton* closeButton() const { return closeButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const SuggestionViewModel& model_;
    std::function<void(const ravix::ClipItem&)> onPick_;
    std::function<void()> onClose_;
    QHBoxLayout* rows_;
    QLabel* kindSymbol_;
    QToolButton* closeButton_;
    bool opaque_ = false;
};

class SuggestionPanelController final {
public:
    SuggestionPanelController(platform::Scheduler& scheduler, const platform::Screens& screens,
                              std::function<void(const ravix::ClipItem&)> onPick, std::function<void()> onClose);
    ~SuggestionPanelController();
    SuggestionPanelController(const SuggestionPanelController&) = delete;
    SuggestionPanelController& operator=(const SuggestionPanelController&) = delete;

    // Fills the strip, places it below the field (above when the screen has no room below, at
    // the pointer without a usable frame), shows it without activating the program and arms
    // the 12 s hide afresh. frameAX is in accessibility coordinates.
    void show(std::vector<ravix::ClipItem> items, ravix::ClipKind kind, std::optional<platform::Rect> frameAX);
    // Cancels the pending hide and takes the strip off the screen; the model keeps its items.
    void hide();
    // The first clip while the strip is on screen.
    std::optional<ravix::ClipItem> topVisibleSuggestion() const;

    const SuggestionViewModel& model() const { return model_; }
    NonKeyPanel& panel() const { return *panel_; }
    SuggestionView& view() const { return *hosting_; }

    static constexpr double autoHideDelay = 12.0;

private:
    platform::Scheduler& scheduler_;
    const platform::Screens& screens_;
    SuggestionViewModel model_;
    std::unique_ptr<NonKeyPanel> panel_;
    SuggestionView* hosting_;  // owned by the panel
    std::shared_ptr<platform::WorkItem> autoHide_;
    platform::LifetimeGuard guard_;  // watched by the scheduled hide
};

}  // namespace nimbra
