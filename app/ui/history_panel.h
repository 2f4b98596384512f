#pragma once

// The keyboard-driven history panel: opened at the mouse pointer by the history shortcut, it
// lists the clips newest first, numbered 1 to 9 and 0, marks the clips whose kind the focused
// field expects, and lets the user pick one with a digit, the arrows and Return, or a click.
// It takes the keyboard while the application the user works in stays the one that receives
// the paste: picking closes the panel, then hands the clip and the application that was in
// front at opening to the pick handler. It closes on Esc, on a pick, when it loses the
// keyboard focus and when the shortcut is pressed again.
//
// One controller lives for the whole process, made at start-up by the application delegate.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "logic/thumbnail_cache.h"
#include "platform/image.h"
#include "platform/image_coder.h"
#include "platform/key_event.h"
#include "platform/lifetime_guard.h"
#include "platform/running_application.h"
#include "platform/scheduler.h"
#include "platform/subscription.h"
#include "ravix/clip_item.h"

namespace platform {
class LocalKeyMonitor;
class Screens;
class Workspace;
}  // namespace platform
namespace ravix {
class HistoryStore;
}

class QLabel;
class QVBoxLayout;

namespace nimbra {

struct HistoryViewModel {
    // A snapshot of the history at opening, newest first.
    std::vector<ravix::ClipItem> items;
    // Index of the highlighted row.
    std::int64_t selected = 0;
    // The kind the focused field expects; rows of this kind carry the badge.
    std::optional<ravix::ClipKind> recommended;
};

// An image clip's thumbnail, at most maxSide points on its longer side; absent when the clip
// names no image file or the file cannot be read.
using ThumbnailProvider = std::function<std::optional<QImage>(const ravix::ClipItem&)>;

// A floating window that takes the keyboard; it reports the moment it loses it.
class KeyablePanel final : public QWidget {
    Q_OBJECT
public:
    KeyablePanel();

    // When the panel stops being the window with the keyboard focus. Installed by the
    // controller, which owns the panel.
    std::function<void()> onResignKey;

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool wasActive_ = false;
};

// One clip of the list: number, icon or thumbnail, preview and the badge.
class HistoryRow final : public QWidget {
    Q_OBJECT
public:
    HistoryRow(const HistoryViewModel& model, std::size_t index, std::optional<QImage> thumbnail,
               std::function<void(const ravix::ClipItem&)> onPick, QWidget* parent);

    QSize sizeHint() const override;

    QString numberText() const;
    QString previewText() const;
    bool isSelected() const;
    bool hasBadge() const;
    bool showsThumbnail() const { return thumbnail_.has_value(); }
    // The symbol drawn in place of a thumbnail.
    std::string_view symbolName() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const ravix::ClipItem& clip() const { return model_.items[index_]; }

    const HistoryViewModel& model_;
    std::size_t index_;
    std::optional<QImage> thumbnail_;
    std::function<void(const ravix::ClipItem&)> onPick_;
};

class HistoryView final : public QWidget {
    Q_OBJECT
public:
    HistoryView(const HistoryViewModel& model, ThumbnailProvider thumbnail,
                std::function<void(const ravix::ClipItem&)> onPick, QWidget* parent);

    // Rebuilds the rows from the model.
    void reload();
    // Redraws the highlight only.
    void refreshSelection();

    QLabel* title() const { return title_; }
    QLabel* emptyText() const { return empty_; }
    QLabel* footer() const { return footer_; }
    std::vector<HistoryRow*> rows() const { return rows_; }

private:
    const HistoryViewModel& model_;
    ThumbnailProvider thumbnail_;
    std::function<void(const ravix::ClipItem&)> onPick_;
    QVBoxLayout* layout_;
    QLabel* title_;
    QLabel* empty_;
    QWidget* divider_;
    QLabel* footer_;
    std::vector<HistoryRow*> rows_;
};

class HistoryPanelController final {
public:
    struct Facilities {
        const platform::Workspace& workspace;
        const platform::Screens& screens;
        platform::LocalKeyMonitor& localKeyMonitor;
        platform::Scheduler& scheduler;
        const platform::ImageCoder& imageCoder;
    };
    using PickHandler = std::function<void(const ravix::ClipItem&, const std::optional<platform::RunningApplication>&)>;

    HistoryPanelController(std::shared_ptr<ravix::HistoryStore> store, Facilities facilities, PickHandler onPick);
    ~HistoryPanelController();
    HistoryPanelController(const HistoryPanelController&) = delete;
    HistoryPanelController& operator=(const HistoryPanelController&) = delete;

    // Remembers the application in front (unless it is this program), takes a snapshot of the
    // history, sizes the panel to fit, puts its top-left corner at the pointer (kept inside the
    // screen), gives it the keyboard and starts answering keys.
    void show(std::optional<ravix::ClipKind> recommended);
    // Closes the panel and stops answering keys; does nothing while already closing.
    void hide();
    bool isVisible() const;
    // Decodes the pictures of image clips not drawn yet, in the background, so that opening
    // the panel does not wait for them.
    void prefetchThumbnails();
    // The picture of the image with this digest, from a copy of it at hand (no smaller than
    // drawn) instead of its file.
    void keepThumbnail(const std::string& hash, const platform::Image& image);

    // One key-down while the panel is shown; true when the panel took it.
    bool handleKey(const platform::KeyEvent& event);

    const HistoryViewModel& model() const { return model_; }
    const std::optional<platform::RunningApplication>& previousApp() const { return previousApp_; }
    KeyablePanel& panel() const { return *panel_; }
    HistoryView& view() const { return *hosting_; }
    bool hasKeyMonitorForTesting() const { return keyMonitor_.has_value(); }

    static constexpr double thumbnailSide = 40;
    // How long after start the panel gets ready for its first opening (window, fonts, pictures).
    static constexpr double warmUpDelay = 1.0;

private:
    void installKeyMonitor();
    void warmUp();
    void pick(const ravix::ClipItem& clip);

    std::shared_ptr<ravix::HistoryStore> store_;
    Facilities facilities_;
    PickHandler onPick_;
    HistoryViewModel model_;
    // The rows' pictures; a row drawn before its picture is ready decodes it at once, but for
    // the rehearsal, which waits for none.
    ThumbnailCache thumbnails_;
    ThumbnailCache::Decoding drawing_ = ThumbnailCache::Decoding::now;
    std::unique_ptr<KeyablePanel> panel_;
    HistoryView* hosting_;  // owned by the panel
    std::optional<platform::Subscription> keyMonitor_;
    std::optional<platform::RunningApplication> previousApp_;
    bool isHiding_ = false;
    platform::LifetimeGuard guard_;  // watched by the closures handed out
};

}  // namespace nimbra
