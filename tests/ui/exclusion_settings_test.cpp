#include "ui/exclusion_settings.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "logic/exclusion_store.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/sim/sim_desktop.h"
#include "support/temp_folder.h"
#include "ui/toolkit_texts.h"

namespace {

using nimbra::ExclusionSettingsView;
using nimbra::ExclusionStore;
using Ids = std::vector<std::string>;
using Candidate = ExclusionSettingsView::Candidate;

class ExclusionSettingsTest : public ::testing::Test {
protected:
    ExclusionSettingsTest()
    {
        defaults->setStringArray(ExclusionStore::key, {"org.example.Vault"});
        exclusions = std::make_unique<ExclusionStore>(defaults);
        exclusions->onChange = [this] { ++changes; };
        view = std::make_unique<ExclusionSettingsView>(*exclusions, desktop.workspace());
    }

    QWidget* row(int index) const { return view->list()->itemWidget(view->list()->item(index)); }
    QString rowText(int index, const char* part) const { return row(index)->findChild<QLabel*>(part)->text(); }
    QStringList menuTitles() const
    {
        QStringList titles;
        for (auto* action : view->rebuildAddMenu()->actions())
            titles << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return titles;
    }

    platform::sim::SimDesktop desktop;
    std::shared_ptr<platform::files::PlistUserDefaults> defaults =
        std::make_shared<platform::files::PlistUserDefaults>(std::nullopt);
    std::unique_ptr<ExclusionStore> exclusions;
    std::unique_ptr<ExclusionSettingsView> view;
    int changes = 0;
};

TEST_F(ExclusionSettingsTest, RowsShowNameWithoutDotAppIconAndIdentifier)
{
    desktop.install({"org.example.Notes", "/usr/share/applications/org.example.Notes.desktop", "My.app Notes.app",
                     platform::Image{2, 2, std::vector<std::uint8_t>(16, 200)}});
    exclusions->add("org.example.Notes");

    ASSERT_EQ(view->list()->count(), 2);
    // An identifier no application has: the identifier twice and the dashed symbol.
    EXPECT_EQ(rowText(0, "name"), "org.example.Vault");
    EXPECT_EQ(rowText(0, "identifier"), "org.example.Vault");
    EXPECT_EQ(row(0)->findChild<QLabel*>("icon")->property("symbol").toString(), "app.dashed");
    // Every ".app" goes, not only a trailing one.
    EXPECT_EQ(rowText(1, "name"), "My Notes");
    EXPECT_EQ(rowText(1, "identifier"), "org.example.Notes");
    EXPECT_EQ(row(1)->findChild<QLabel*>("icon")->property("symbol").toString(), "");
}

TEST_F(ExclusionSettingsTest, TheAddMenuOffersEachRunningRegularAppOnceSortedByName)
{
    desktop.launch({.bundleIdentifier = "org.example.Zed", .name = "zed"});
    desktop.launch({.bundleIdentifier = "org.example.Cartoons", .name = "Tom & Jerry"});
    desktop.launch({.bundleIdentifier = "org.example.Editor", .name = "Editor 10"});
    desktop.launch({.bundleIdentifier = "org.example.Editor", .name = "Editor (second)"});
    desktop.launch({.bundleIdentifier = "org.example.Term", .name = "Editor 9"});
    desktop.launch({.bundleIdentifier = "org.example.Vault", .name = "Vault"});                    // excluded
    desktop.launch({.bundleIdentifier = "org.example.Tray", .name = "Tray",
                    .activationPolicy = platform::ActivationPolicy::accessory});                     // no windows
    desktop.launch({.bundleIdentifier = "org.example.Daemon", .name = "Daemon",
                    .activationPolicy = platform::ActivationPolicy::prohibited});
    desktop.launch({.bundleIdentifier = std::nullopt, .name = "Anonymous"});
    desktop.launch({.bundleIdentifier = "org.example.Nameless", .name = std::nullopt});

    EXPECT_EQ(view->runningAppCandidates(), (std::vector<Candidate>{
                                                {"org.example.Term", "Editor 9"},
                                                {"org.example.Editor", "Editor 10"},
                                                {"org.example.Nameless", "org.example.Nameless"},
                                                {"org.example.Cartoons", "Tom & Jerry"},
                                                {"org.example.Zed", "zed"},
                                            }));
    // "&&" is how a menu shows one "&" instead of taking it for a mnemonic.
    EXPECT_EQ(menuTitles(), (QStringList{"Editor 9", "Editor 10", "org.example.Nameless", "Tom && Jerry", "zed", "---",
                                         "アプリを選択…"}));

    view->rebuildAddMenu()->actions()[4]->trigger();
    EXPECT_EQ(exclusions->bundleIDs(), (Ids{"org.example.Vault", "org.example.Zed"}));
    EXPECT_EQ(changes, 1);
    // Now excluded, it is offered no more.
    EXPECT_FALSE(menuTitles().contains("zed"));
}

TEST_F(ExclusionSettingsTest, WithEverythingExcludedTheMenuOnlyLetsTheUserChoose)
{
    desktop.launch({.bundleIdentifier = "org.example.Vault", .name = "Vault"});
    EXPECT_EQ(menuTitles(), (QStringList{"---", "アプリを選択…"}));
}

TEST_F(ExclusionSettingsTest, ChosenApplicationsAreAppendedInOrderWithOneSaveEach)
{
    desktop.install({"org.example.A", "/apps/a.desktop", "A", std::nullopt});
    desktop.install({"org.example.B", "/apps/b.desktop", "B", std::nullopt});
    desktop.install({"org.example.Vault", "/apps/vault.desktop", "Vault", std::nullopt});

    view->addChosenApplications({"/apps/b.desktop", "/apps/vault.desktop", "/not/an/app.desktop", "/apps/a.desktop"});
    EXPECT_EQ(exclusions->bundleIDs(), (Ids{"org.example.Vault", "org.example.B", "org.example.A"}));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(defaults->stringArrayForKey(ExclusionStore::key), exclusions->bundleIDs());
}

TEST_F(ExclusionSettingsTest, RemoveIsEnabledOnlyWithASelection)
{
    exclusions->add("org.example.Other");
    EXPECT_FALSE(view->removeButton()->isEnabled());

    view->list()->item(1)->setSelected(true);  // the user clicks the row
    EXPECT_EQ(view->selection(), "org.example.Other");
    EXPECT_TRUE(view->removeButton()->isEnabled());

    view->removeButton()->click();
    EXPECT_EQ(exclusions->bundleIDs(), (Ids{"org.example.Vault"}));
    EXPECT_FALSE(view->selection());
    EXPECT_FALSE(view->removeButton()->isEnabled());
    EXPECT_EQ(view->list()->count(), 1);
}

TEST_F(ExclusionSettingsTest, ResetRestoresTheDefaultsAndSavesEvenWhenUnchanged)
{
    view->resetButton()->click();
    EXPECT_EQ(exclusions->bundleIDs(), ExclusionStore::defaultBundleIDs());
    EXPECT_EQ(view->list()->count(), int(ExclusionStore::defaultBundleIDs().size()));
    view->resetButton()->click();
    EXPECT_EQ(changes, 2);
}

}  // namespace

namespace {

// The texts of the widgets of a kind that a window shows.
template <typename Widget>
QStringList visibleTexts(QWidget& window)
{
    QStringList texts;
    for (auto* widget : window.findChildren<Widget*>())
        if (widget->isVisible() && !widget->text().isEmpty())
            texts << widget->text();
    return texts;
}

// The file chooser that adds an application speaks Japanese, as the program does: its buttons
// and labels come from the toolkit's Japanese translations, its confirm button from the program.
TEST_F(ExclusionSettingsTest, TheFileChooserSpeaksJapaneseUnderAJapaneseLocale)
{
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    ASSERT_TRUE(nimbra::ToolkitTexts::install(*QCoreApplication::instance()))
        << "Debian's Japanese translations of Qt are not installed";
    const testsupport::TempFolder folder;
    testsupport::writeFile(folder.path() / "org.example.Notes.desktop", "[Desktop Entry]\nName=Notes\n");
    QStringList buttons;
    QStringList labels;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // On a folder the confirm button opens it; on an application it adds it.
        buttons << visibleTexts<QPushButton>(*dialog);
        dialog->setDirectory(QString::fromStdString(folder.path().string()));
        dialog->selectFile(QStringLiteral("org.example.Notes.desktop"));
        buttons << visibleTexts<QPushButton>(*dialog);
        labels << visibleTexts<QLabel>(*dialog);
        if (const char* pictures = std::getenv("NIMBRA_PICTURES"))
            dialog->grab().save(QString::fromUtf8(pictures) + "/file-chooser.png");
        dialog->reject();
    });
    view->chooseApplications();
    QLocale::setDefault(QLocale::c());

    EXPECT_EQ(buttons, (QStringList{QStringLiteral("開く"), QStringLiteral("キャンセル"), QStringLiteral("除外に追加"),
                                    QStringLiteral("キャンセル")}));
    EXPECT_TRUE(labels.contains(QStringLiteral("ファイルの種類:"))) << labels.join(u'|').toStdString();
    EXPECT_EQ(changes, 0) << "cancelling added something";
}

}  // namespace
