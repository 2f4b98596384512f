#include "ui/history_panel.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

#include "logic/screen_geometry.h"
#include "platform/key_codes.h"
#include "platform/local_key_monitor.h"
#include "platform/screens.h"
#include "platform/workspace.h"
#include "ravix/history_store.h"
#include "strings.h"
#include "ui/qt_image.h"
#include "ui/style.h"
#include "ui/window_placement.h"

namespace nimbra {

namespace {

constexpr int previewLength = 60;
constexpr int panelWidth = 400;
constexpr int rowSpacing = 8;
constexpr int numberWidth = 14;
constexpr QSize thumbnailFrame(28, 20);
constexpr int symbolFrameWidth = 16;

QString recommendedBadge()
{
    return qt(strings::historyRecommendedBadge);
}

QFont badgeFont()
{
    return style::font(style::TextStyle::caption2);
}

QSize badgeSize()
{
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(recommendedBadge()) + 12, metrics.height() + 4};
}

// A thin rule with 2 points of space above and below.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(5); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 2, width(), 1), style::withAlpha(style::primary(*this), 0.12));
    }
};

}  // namespace

// --- KeyablePanel --------------------------------------------------------------------------

KeyablePanel::KeyablePanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(qt(strings::applicationName));  // what window lists show for it
}

void KeyablePanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    const bool active = isActiveWindow();
    if (wasActive_ && !active && onResignKey)
        onResignKey();
    wasActive_ = active;
}

void KeyablePanel::mousePressEvent(QMouseEvent* event)
{
    // The panel moves when dragged by its background.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void KeyablePanel::paintEvent(QPaintEvent*)
{
    // A frameless window gets no edge from the window manager; a faint one keeps the panel
    // apart from a window of the same colour below it.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(style::withAlpha(style::primary(*this), 0.15));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- HistoryRow ----------------------------------------------------------------------------

HistoryRow::HistoryRow(const HistoryViewModel& model, std::size_t index, std::optional<QImage> thumbnail,
                       std::function<void(const ravix::ClipItem&)> onPick, QWidget* parent)
    : QWidget(parent), model_(model), index_(index), thumbnail_(std::move(thumbnail)), onPick_(std::move(onPick))
{
    setFont(style::font(style::TextStyle::body));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HistoryRow::sizeHint() const
{
    const int content = std::max({QFontMetrics(font()).height(), thumbnailFrame.height(), badgeSize().height()});
    return {panelWidth - 12, content + 10};
}

QString HistoryRow::numberText() const
{
    return QString::number(index_ == 9 ? 0 : index_ + 1);
}

QString HistoryRow::previewText() const
{
    return qt(clip().preview(previewLength));
}

bool HistoryRow::isSelected() const
{
    return model_.selected == std::int64_t(index_);
}

bool HistoryRow::hasBadge() const
{
    return model_.recommended && *model_.recommended == clip().kind;
}

std::string_view HistoryRow::symbolName() const
{
    return ravix::ClipKinds::symbolName(clip().kind);
}

void HistoryRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    if (isSelected())
        style::fillRoundedRect(painter, bounds, 6, style::withAlpha(style::accent(*this), 0.25));

    const double middle = bounds.height() / 2;
    double x = 8;

    painter.setFont(style::font(style::TextStyle::caption, QFont::Normal, style::Design::monospaced));
    painter.setPen(style::secondary(*this));
    painter.drawText(QRectF(x, 0, numberWidth, bounds.height()), Qt::AlignCenter, numberText());
    x += numberWidth + rowSpacing;

    if (thumbnail_) {
        const QSizeF fitted = QSizeF(thumbnail_->size()).scaled(thumbnailFrame, Qt::KeepAspectRatio);
        const QRectF target(x + (thumbnailFrame.width() - fitted.width()) / 2, middle - fitted.height() / 2,
                            fitted.width(), fitted.height());
        QPainterPath clip;
        clip.addRoundedRect(target, 3, 3);
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(target, *thumbnail_);
        painter.restore();
        x += thumbnailFrame.width() + rowSpacing;
    } else {
        const int side = 15;
        const QPixmap pixmap = style::symbol(symbolName(), side, style::secondary(*this), devicePixelRatioF());
        painter.drawPixmap(QPointF(x + (symbolFrameWidth - side) / 2.0, middle - side / 2.0), pixmap);
        x += symbolFrameWidth + rowSpacing;
    }

    double right = bounds.width() - 8;
    if (hasBadge()) {
        const QSize badge = badgeSize();
        const QRectF box(right - badge.width(), middle - badge.height() / 2.0, badge.width(), badge.height());
        style::fillRoundedRect(painter, box, box.height() / 2, style::withAlpha(style::accent(*this), 0.2));
        painter.setFont(badgeFont());
        painter.setPen(style::primary(*this));
        painter.drawText(box, Qt::AlignCenter, recommendedBadge());
        right = box.left();
    }
    right -= 4;  // the flexible space is at least 4 points wide

    painter.setFont(font());
    painter.setPen(style::primary(*this));
    const QFontMetrics metrics(font());
    const QString preview = metrics.elidedText(previewText(), Qt::ElideRight, int(right - x));
    painter.drawText(QRectF(x, 0, right - x, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, preview);
}

void HistoryRow::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so that a click on a row picks it instead of dragging the panel.
    event->accept();
}

void HistoryRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onPick_)
        onPick_(clip());
}

// --- HistoryView ---------------------------------------------------------------------------

HistoryView::HistoryView(const HistoryViewModel& model, ThumbnailProvider thumbnail,
                         std::function<void(const ravix::ClipItem&)> onPick, QWidget* parent)
    : QWidget(parent), model_(model), thumbnail_(std::move(thumbnail)), onPick_(std::move(onPick)),
      layout_(new QVBoxLayout(this)), title_(new QLabel(qt(strings::historyTitle), this)),
      empty_(new QLabel(qt(strings::historyEmpty), this)), divider_(new Divider(this)),
      footer_(new QLabel(qt(strings::historyFooter), this))
{
    setFixedWidth(panelWidth);
    layout_->setContentsMargins(6, 6, 6, 6);
    layout_->setSpacing(2);

    title_->setFont(style::font(style::TextStyle::caption));
    title_->setContentsMargins(8, 4, 8, 0);
    style::setTextColor(*title_, style::secondary(*title_));
    empty_->setFont(style::font(style::TextStyle::body));
    empty_->setContentsMargins(8, 8, 8, 8);
    style::setTextColor(*empty_, style::secondary(*empty_));
    footer_->setFont(style::font(style::TextStyle::caption2));
    footer_->setContentsMargins(8, 0, 8, 4);
    style::setTextColor(*footer_, style::secondary(*footer_));

    layout_->addWidget(title_);
    layout_->addWidget(empty_);
    layout_->addWidget(divider_);
    layout_->addWidget(footer_);
    reload();
}

void HistoryView::reload()
{
    for (auto* row : rows_) {
        layout_->removeWidget(row);
        delete row;
    }
    rows_.clear();
    empty_->setVisible(model_.items.empty());
    int position = layout_->indexOf(divider_);
    for (std::size_t index = 0; index < model_.items.size(); ++index) {
        std::optional<QImage> image;
        if (model_.items[index].isImage() && thumbnail_)
            image = thumbnail_(model_.items[index]);
        auto* row = new HistoryRow(model_, index, std::move(image), onPick_, this);
        layout_->insertWidget(position++, row);
        row->show();  // measured with the panel at once, also while the panel is open
        rows_.push_back(row);
    }
    layout_->activate();
}

void HistoryView::refreshSelection()
{
    for (auto* row : rows_)
        row->update();
}

// --- HistoryPanelController ----------------------------------------------------------------

HistoryPanelController::HistoryPanelController(std::shared_ptr<ravix::HistoryStore> store, Facilities facilities,
                                               PickHandler onPick)
    : store_(std::move(store)), facilities_(facilities), onPick_(std::move(onPick)),
      thumbnails_(facilities.imageCoder, facilities.scheduler, thumbnailSide), panel_(std::make_unique<KeyablePanel>())
{
    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The closures handed out hold the controller weakly.
    const auto weak = guard_.watch(this);
    ThumbnailProvider thumbnail = [weak](const ravix::ClipItem& clip) -> std::optional<QImage> {
        auto self = weak.lock();
        if (!self)
            return std::nullopt;
        auto picture = self->thumbnails_.thumbnail(*self->store_, clip, self->drawing_);
        if (!picture)
            return std::nullopt;
        return toQImage(picture->image);
    };
    hosting_ = new HistoryView(model_, std::move(thumbnail),
                               [weak](const ravix::ClipItem& clip) {
                                   if (auto self = weak.lock())
                                       self->pick(clip);
                               },
                               panel_.get());
    layout->addWidget(hosting_);
    panel_->resize(panelWidth, 300);
    panel_->onResignKey = [weak] {
        if (auto self = weak.lock())
            self->hide();
    };
    facilities_.scheduler.scheduleAfter(warmUpDelay, [weak] {
        if (auto self = weak.lock())
            self->warmUp();
    });
}

// The first opening would otherwise create the window, load the fonts and decode the pictures
// while the user waits. Done once the program has settled, nothing of it shows.
void HistoryPanelController::warmUp()
{
    prefetchThumbnails();
    if (panel_->isVisible())
        return;
    // A rehearsal with the rows of today's history, so their fonts and glyphs are ready too.
    model_.items = store_->items();
    model_.selected = 0;
    drawing_ = ThumbnailCache::Decoding::inBackground;
    hosting_->reload();
    panel_->adjustSize();
    (void)panel_->winId();
    (void)panel_->grab();
    drawing_ = ThumbnailCache::Decoding::now;
}

void HistoryPanelController::prefetchThumbnails()
{
    for (const ravix::ClipItem& clip : store_->items()) {
        if (clip.imageHash)
            thumbnails_.thumbnail(*store_, clip, ThumbnailCache::Decoding::inBackground);
    }
}

void HistoryPanelController::keepThumbnail(const std::string& hash, const platform::Image& image)
{
    thumbnails_.keep(hash, {double(image.width), double(image.height)}, image);
}

HistoryPanelController::~HistoryPanelController() = default;

void HistoryPanelController::show(std::optional<ravix::ClipKind> recommended)
{
    // From one of this program's own windows the paste goes where the last opening's would have.
    const auto frontmost = facilities_.workspace.frontmostApplication();
    if (!frontmost || frontmost->processIdentifier != facilities_.workspace.ownProcessIdentifier())
        previousApp_ = frontmost;

    model_.items = store_->items();
    model_.selected = 0;
    model_.recommended = recommended;
    hosting_->reload();
    panel_->adjustSize();

    const platform::Point pointer = facilities_.screens.mouseLocation();
    const platform::Size size{double(panel_->width()), double(panel_->height())};
    const platform::Point wished{pointer.x, pointer.y - size.height};
    setFrameOrigin(*panel_, facilities_.screens, clampedOrigin(facilities_.screens, wished, size, pointer));

    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    installKeyMonitor();
}

void HistoryPanelController::hide()
{
    if (!panel_->isVisible() || isHiding_)
        return;
    isHiding_ = true;
    keyMonitor_.reset();
    // Losing the keyboard on the way out calls hide() again, which the guard turns away.
    panel_->hide();
    isHiding_ = false;
}

bool HistoryPanelController::isVisible() const
{
    return panel_->isVisible();
}

void HistoryPanelController::installKeyMonitor()
{
    if (keyMonitor_)
        return;
    keyMonitor_ = facilities_.localKeyMonitor.addKeyDownMonitor(
        [weak = guard_.watch(this)](const platform::KeyEvent& event) {
            auto self = weak.lock();
            if (!self)
                return platform::KeyDisposition::pass;
            return self->handleKey(event) ? platform::KeyDisposition::consume : platform::KeyDisposition::pass;
        });
}

bool HistoryPanelController::handleKey(const platform::KeyEvent& event)
{
    namespace Keys = platform::KeyCodes;
    const auto count = std::int64_t(model_.items.size());
    auto& selected = model_.selected;
    switch (event.keyCode) {
    case Keys::returnKey:
    case Keys::keypadEnter:
        if (selected >= 0 && selected < count)
            pick(model_.items[std::size_t(selected)]);
        return true;
    case Keys::escape:
        hide();
        return true;
    case Keys::downArrow:
        if (count > 0) {
            selected = (selected + 1) % count;
            hosting_->refreshSelection();
        }
        return true;
    case Keys::upArrow:
        if (count > 0) {
            selected = (selected - 1 + count) % count;
            hosting_->refreshSelection();
        }
        return true;
    default:
        break;
    }
    // A single character that reads as a number can only be one ASCII digit.
    const auto& characters = event.charactersIgnoringModifiers;
    if (!characters || characters->size() != 1 || (*characters)[0] < '0' || (*characters)[0] > '9')
        return false;
    const int digit = (*characters)[0] - '0';
    const std::int64_t index = digit == 0 ? 9 : digit - 1;
    if (index < count)
        pick(model_.items[std::size_t(index)]);
    return true;
}

void HistoryPanelController::pick(const ravix::ClipItem& clip)
{
    // A copy: the handler may open the panel again, which replaces the list the clip lives in.
    const ravix::ClipItem picked = clip;
    hide();
    if (onPick_)
        onPick_(picked, previousApp_);
}

}  // namespace nimbra
