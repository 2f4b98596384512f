#include "ui/exclusion_settings.h"

#include <algorithm>
#include <set>

#include <QCollator>
#include <QLocale>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "logic/exclusion_store.h"
#include "platform/workspace.h"
#include "strings.h"
#include "ui/form_controls.h"
#include "ui/qt_image.h"
#include "ui/style.h"

namespace nimbra {

namespace {

constexpr int iconSide = 22;
// Where a desktop's installed applications are described.
constexpr const char* applicationsFolder = "/usr/share/applications";

std::string withoutApplicationSuffix(std::string name)
{
    const std::string suffix(strings::applicationSuffix);
    for (auto at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at))
        name.erase(at, suffix.size());
    return name;
}

}  // namespace

ExclusionSettingsView::ExclusionSettingsView(ExclusionStore& exclusions, const platform::Workspace& workspace,
                                             QWidget* parent)
    : QWidget(parent), exclusions_(exclusions), workspace_(workspace), list_(new QListWidget(this)),
      addButton_(new QToolButton(this)), addMenu_(new QMenu(this)), removeButton_(new QToolButton(this)),
      resetButton_(new QPushButton(qt(strings::resetToDefaults), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);

    layout->addWidget(makeCaption(qt(strings::exclusionsCaption), style::secondary(*this), this));

    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumHeight(240);
    list_->setFont(style::font(style::TextStyle::body));
    layout->addWidget(list_, 1);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto items = list_->selectedItems();
        // A click sets the selection; rebuilding the rows does not clear it.
        if (!items.isEmpty())
            select(items.front()->data(Qt::UserRole).toString().toStdString());
    });

    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    addButton_->setIcon(style::symbolIcon("plus", style::primary(*this)));
    addButton_->setToolTip(qt(strings::exclusionsAddToolTip));
    addButton_->setPopupMode(QToolButton::InstantPopup);
    addButton_->setAutoRaise(true);
    addButton_->setMenu(addMenu_);
    connect(addMenu_, &QMenu::aboutToShow, this, [this] { rebuildAddMenu(); });
    removeButton_->setIcon(style::symbolIcon("minus", style::primary(*this)));
    removeButton_->setToolTip(qt(strings::exclusionsRemoveToolTip));
    removeButton_->setAutoRaise(true);
    connect(removeButton_, &QToolButton::clicked, this, [this] { removeSelected(); });
    connect(resetButton_, &QPushButton::clicked, this, [this] { resetToDefaults(); });
    bar->addWidget(addButton_, 0, Qt::AlignVCenter);
    bar->addWidget(removeButton_, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    bar->addWidget(resetButton_, 0, Qt::AlignVCenter);
    layout->addLayout(bar);

    observation_ = exclusions_.observeBundleIDs([this] { reloadRows(); });
    reloadRows();
    select(std::nullopt);
}

void ExclusionSettingsView::select(const std::optional<std::string>& bundleID)
{
    selection_ = bundleID;
    removeButton_->setEnabled(selection_.has_value());
    if (!selection_) {
        list_->clearSelection();
        return;
    }
    for (int row = 0; row < list_->count(); ++row) {
        auto* item = list_->item(row);
        if (item->data(Qt::UserRole).toString().toStdString() == *selection_ && !item->isSelected()) {
            item->setSelected(true);
            break;
        }
    }
}

std::string ExclusionSettingsView::displayName(const std::string& bundleID) const
{
    if (const auto path = workspace_.urlForApplication(bundleID))
        return withoutApplicationSuffix(workspace_.displayName(*path));
    return bundleID;
}

QWidget* ExclusionSettingsView::makeRow(const std::string& bundleID)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(8);

    auto* icon = new QLabel(row);
    icon->setFixedSize(iconSide, iconSide);
    icon->setAlignment(Qt::AlignCenter);
    const auto path = workspace_.urlForApplication(bundleID);
    std::optional<platform::Image> image = path ? workspace_.iconForFile(*path) : std::nullopt;
    const QImage converted = image ? toQImage(*image) : QImage();
    if (!converted.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(converted.scaled(QSize(iconSide, iconSide) * devicePixelRatioF(),
                                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        icon->setPixmap(pixmap);
        icon->setProperty("symbol", QString());
    } else {
        icon->setPixmap(style::symbol("app.dashed", 16, style::secondary(*this), devicePixelRatioF()));
        icon->setProperty("symbol", QStringLiteral("app.dashed"));
    }
    icon->setObjectName(QStringLiteral("icon"));
    layout->addWidget(icon);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto* name = new QLabel(qt(displayName(bundleID)), row);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(style::font(style::TextStyle::body));
    name->setTextFormat(Qt::PlainText);
    auto* identifier = new QLabel(qt(bundleID), row);
    identifier->setObjectName(QStringLiteral("identifier"));
    identifier->setFont(style::font(style::TextStyle::caption2));
    identifier->setTextFormat(Qt::PlainText);
    style::setTextColor(*identifier, style::secondary(*this));
    lines->addWidget(name);
    lines->addWidget(identifier);
    layout->addLayout(lines, 1);
    return row;
}

void ExclusionSettingsView::reloadRows()
{
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const auto& bundleID : exclusions_.bundleIDs()) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(bundleID));
        QWidget* row = makeRow(bundleID);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    select(selection_);
}

std::vector<ExclusionSettingsView::Candidate> ExclusionSettingsView::runningAppCandidates() const
{
    const auto own = workspace_.ownBundleIdentifier();
    std::vector<Candidate> candidates;
    std::set<std::string> seen;
    for (const auto& app : workspace_.runningApplications()) {
        if (app.activationPolicy != platform::ActivationPolicy::regular || !app.bundleIdentifier)
            continue;
        const std::string& id = *app.bundleIdentifier;
        if ((own && *own == id) || exclusions_.contains(id) || !seen.insert(id).second)
            continue;
        candidates.push_back({id, app.localizedName.value_or(id)});
    }
    // As a file browser orders names: by the user's language, ignoring case, numbers by value.
    // The C locale compares code points and knows no numbers; the program's own language
    // stands in for it.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::Japanese) : QLocale();
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        return collator.compare(qt(a.name), qt(b.name)) < 0;
    });
    return candidates;
}

QMenu* ExclusionSettingsView::rebuildAddMenu()
{
    addMenu_->clear();
    for (const auto& candidate : runningAppCandidates()) {
        auto* action = addMenu_->addAction(withoutMnemonics(qt(candidate.name)));
        connect(action, &QAction::triggered, this, [this, id = candidate.id] { exclusions_.add(id); });
    }
    addMenu_->addSeparator();
    auto* choose = addMenu_->addAction(qt(strings::exclusionsChooseApplication));
    connect(choose, &QAction::triggered, this, [this] { chooseApplications(); });
    return addMenu_;
}

void ExclusionSettingsView::chooseApplications()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("*.desktop"));
    dialog.setDirectory(QString::fromLatin1(applicationsFolder));
    dialog.setLabelText(QFileDialog::Accept, qt(strings::exclusionsChooserPrompt));
    if (dialog.exec() != QDialog::Accepted)
        return;
    std::vector<std::filesystem::path> paths;
    for (const QString& file : dialog.selectedFiles())
        paths.emplace_back(file.toStdString());
    addChosenApplications(paths);
}

void ExclusionSettingsView::addChosenApplications(const std::vector<std::filesystem::path>& paths)
{
    for (const auto& path : paths) {
        const auto id = workspace_.bundleIdentifierOfApplication(path);
        if (!id || exclusions_.contains(*id))
            continue;
        auto ids = exclusions_.bundleIDs();
        ids.push_back(*id);
        exclusions_.setBundleIDs(std::move(ids));
        exclusions_.save();
    }
}

void ExclusionSettingsView::removeSelected()
{
    if (!selection_)
        return;
    exclusions_.remove(*selection_);
    select(std::nullopt);
}

void ExclusionSettingsView::resetToDefaults()
{
    exclusions_.setBundleIDs(ExclusionStore::defaultBundleIDs());
    exclusions_.save();
}

}  // namespace nimbra
