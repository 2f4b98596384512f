// Renders each view offscreen to PNG files in the folder given, so the look can be judged
// without a desktop: the suggestion strip with one and with three clips, the history panel
// with ten mixed clips (an image among them), and both tabs of the settings window. The data
// is made up on the simulated desktop; nothing of the user's is read or written.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

#include "logic/app_settings.h"
#include "logic/exclusion_store.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/qt/toolkit_image_coder.h"
#include "platform/sim/sim_desktop.h"
#include "ravix/history_store.h"
#include "ui/exclusion_settings.h"
#include "ui/history_panel.h"
#include "ui/settings_window.h"
#include "ui/suggestion_panel.h"

namespace {

using ravix::ClipItem;
using ravix::ClipKind;

bool save(QWidget& widget, const std::filesystem::path& file)
{
    QApplication::processEvents();  // pending layout changes first
    const bool saved = widget.grab().save(QString::fromStdString(file.string()), "PNG");
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "could not write", file.c_str(), widget.width(), widget.height());
    return saved;
}

ClipItem clip(std::string text, ClipKind kind)
{
    ClipItem item;
    item.id = ravix::Uuid::random();
    item.text = std::move(text);
    item.kind = kind;
    return item;
}

QByteArray samplePng()
{
    QImage image(320, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 200);
    sky.setColorAt(0, QColor(90, 150, 220));
    sky.setColorAt(1, QColor(250, 210, 150));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(60, 110, 70));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(90, 230), 160, 90);
    painter.drawEllipse(QPointF(270, 240), 140, 80);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

bool renderStrips(platform::sim::SimDesktop& desktop, const std::filesystem::path& out)
{
    nimbra::SuggestionPanelController strip(desktop.scheduler(), desktop.screens(), {}, {});
    const platform::Rect field{{200, 300}, {280, 24}};
    strip.show({clip("taro.yamada@example.co.jp", ClipKind::email)}, ClipKind::email, field);
    bool ok = save(strip.panel(), out / "suggestion-strip-one.png");
    strip.show({clip("〒100-0001 東京都千代田区千代田1-1 皇居外苑管理事務所", ClipKind::address),
                clip("東京都千代田区千代田1-1", ClipKind::address), clip("大阪府大阪市北区梅田3-1-3", ClipKind::address)},
               ClipKind::address, field);
    ok = save(strip.panel(), out / "suggestion-strip-three.png") && ok;
    return ok;
}

bool renderHistory(platform::sim::SimDesktop& desktop, const std::filesystem::path& folder,
                   const std::filesystem::path& out)
{
    auto store = std::make_shared<ravix::HistoryStore>(folder / "Ravix");
    const char* texts[] = {
        "https://www.example.com/news/2026/12/17/clipboard",
        "03-1234-5678",
        "〒150-0002 東京都渋谷区渋谷2-21-1 渋谷ヒカリエ 11階",
        "2026年12月17日",
        "お世話になっております。\n先日の打ち合わせの件ですが、資料を添付いたしますのでご確認ください。",
        "hanako.suzuki@example.jp",
        "12,800",
        "100-0005",
        "taro.yamada@example.co.jp",
    };
    for (const char* text : texts)
        store->add(text);
    const QByteArray png = samplePng();
    store->addImage({reinterpret_cast<const std::uint8_t*>(png.constData()), std::size_t(png.size())}, 320, 200,
                    {"画像ビューア", "org.example.Viewer"});

    const platform::ToolkitImageCoder coder;
    nimbra::HistoryPanelController panel(store,
                                         {desktop.workspace(), desktop.screens(), desktop.localKeyMonitor(),
                                          desktop.scheduler(), coder},
                                         {});
    panel.show(ClipKind::email);
    panel.handleKey({.keyCode = platform::KeyCodes::downArrow});
    panel.handleKey({.keyCode = platform::KeyCodes::downArrow});
    const bool ok = save(panel.panel(), out / "history-panel.png");

    store->clear();
    panel.hide();
    panel.show(std::nullopt);
    return save(panel.panel(), out / "history-panel-empty.png") && ok;
}

// A round application icon of one colour with a letter on it.
platform::Image sampleIcon(QColor color, QChar letter)
{
    QImage image(64, 64, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QString(letter));
    painter.end();
    const auto* bits = image.constBits();
    return {image.width(), image.height(), {bits, bits + image.sizeInBytes()}};
}

bool renderSettings(platform::sim::SimDesktop& desktop, const std::filesystem::path& out)
{
    auto defaults = std::make_shared<platform::files::PlistUserDefaults>(std::nullopt);
    nimbra::AppSettings settings(defaults, desktop.loginItems());
    nimbra::ExclusionStore exclusions(defaults);
    const auto& ids = nimbra::ExclusionStore::defaultBundleIDs();
    desktop.install({ids[2], "/usr/share/applications/" + ids[2] + ".desktop", "KeePassXC",
                     sampleIcon(QColor(60, 140, 80), 'K')});
    desktop.install({"org.example.Notes", "/usr/share/applications/org.example.Notes.desktop", "メモ帳.app",
                     sampleIcon(QColor(230, 170, 40), 'M')});
    exclusions.add("org.example.Notes");

    nimbra::SettingsWindowController controller(
        settings, exclusions, {desktop.workspace(), desktop.screens(), desktop.localKeyMonitor(), desktop.sound()});
    controller.show();
    bool ok = save(*controller.window(), out / "settings-general.png");

    // The same tab after a failed change of launch at login.
    desktop.loginItems().scriptNextRegister(
        platform::sim::SimLoginItems::Outcome::fails({platform::LoginItemError::Reason::folderNotMade,
                                                      std::make_error_code(std::errc::not_a_directory),
                                                      "/home/hanako/.config/autostart"}));
    settings.setLaunchAtLogin(true);
    ok = save(*controller.window(), out / "settings-general-error.png") && ok;

    controller.view()->tabs()->setCurrentIndex(1);
    controller.view()->exclusions()->select(ids[2]);
    ok = save(*controller.window(), out / "settings-exclusions.png") && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder for the PNG files>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    // The sample history lives in a folder of its own, removed at the end.
    const auto scratch = std::filesystem::temp_directory_path() / ("nimbra-render-" + std::to_string(::getpid()));

    platform::sim::SimDesktop desktop;
    bool ok = renderStrips(desktop, out);
    ok = renderHistory(desktop, scratch, out) && ok;
    ok = renderSettings(desktop, out) && ok;
    std::filesystem::remove_all(scratch);
    return ok ? 0 : 1;
}
