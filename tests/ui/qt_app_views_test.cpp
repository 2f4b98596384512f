#include "ui/qt_app_views.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/qt/toolkit_image_coder.h"
#include "platform/sim/sim_desktop.h"

namespace {

// The launch-at-login alert carries the program's name, whatever the application object is
// called, and the message with its reason below it.
TEST(QtAppViewsTest, TheAlertIsTitledWithTheProgramsName)
{
    platform::sim::SimDesktop desktop;
    platform::ToolkitImageCoder coder;
    nimbra::QtAppViews views({desktop.scheduler(), desktop.screens(), desktop.workspace(), desktop.localKeyMonitor(),
                              desktop.sound(), coder},
                             [](nimbra::AppViews::StatusItemHandlers) { return nullptr; });
    QString title;
    QString text;
    QString informative;
    QTimer::singleShot(0, [&] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert)
            return;
        title = alert->windowTitle();
        text = alert->text();
        informative = alert->informativeText();
        if (const char* pictures = std::getenv("NIMBRA_PICTURES"))
            alert->grab().save(QString::fromUtf8(pictures) + "/launch-at-login-alert.png");
        alert->accept();
    });
    const char* message = "設定できませんでした：自動起動フォルダを作成できません（途中にフォルダではないファイルがあります）"
                          "\n（自動起動フォルダ /home/hanako/.config/autostart とそのアクセス権を確認してください）";
    views.runAlert("ログイン時の起動", message);
    EXPECT_EQ(title, QStringLiteral("Nimbra"));
    EXPECT_EQ(text, QStringLiteral("ログイン時の起動"));
    EXPECT_EQ(informative, QString::fromUtf8(message));
}

}  // namespace
