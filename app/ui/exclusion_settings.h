#pragma once

// The settings tab of the excluded applications: the exclusion list with each application's
// icon, name and identifier; an add menu of the running applications not yet excluded and a
// file chooser for any installed one (on Linux an application is a desktop entry); removal of
// the selected entry; and the reset to the default list. Every change goes through the
// exclusion store and is saved at once. Main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/subscription.h"

namespace platform {
class Workspace;
}

class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;

namespace nimbra {

class ExclusionStore;

class ExclusionSettingsView final : public QWidget {
    Q_OBJECT
public:
    // One entry of the add menu.
    struct Candidate {
        std::string id;
        std::string name;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    ExclusionSettingsView(ExclusionStore& exclusions, const platform::Workspace& workspace, QWidget* parent = nullptr);

    // The running regular applications that may still be excluded: not this program, not
    // excluded already, each identifier once (its first instance), sorted by name as a file
    // browser sorts.
    std::vector<Candidate> runningAppCandidates() const;
    // Lets the user choose applications in a file chooser and adds them.
    void chooseApplications();
    // Adds each chosen application that is not listed yet, saving after each one; paths that
    // name no application are skipped.
    void addChosenApplications(const std::vector<std::filesystem::path>& paths);
    void removeSelected();
    void resetToDefaults();

    // How a row shows an identifier: the application's name without ".app" and its icon, or
    // the identifier itself and no icon when no application has it.
    std::string displayName(const std::string& bundleID) const;

    const std::optional<std::string>& selection() const { return selection_; }
    void select(const std::optional<std::string>& bundleID);

    QListWidget* list() const { return list_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    QPushButton* resetButton() const { return resetButton_; }
    // The add menu as it would open now.
    QMenu* rebuildAddMenu();

private:
    void reloadRows();
    QWidget* makeRow(const std::string& bundleID);

    ExclusionStore& exclusions_;
    const platform::Workspace& workspace_;
    std::optional<std::string> selection_;
    QListWidget* list_;
    QToolButton* addButton_;
    QMenu* addMenu_;
    QToolButton* removeButton_;
    QPushButton* resetButton_;
    std::optional<platform::Subscription> observation_;
};

}  // namespace nimbra
