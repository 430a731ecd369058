/*
 * Builds the Global Settings dialog: a fixed-width sidebar of six checkable buttons in one
 * exclusive QButtonGroup beside a QStackedWidget of six pages. Each button's group id is the index
 * of its page, because buildSidebar numbers the buttons 0 to 5 in the same order that buildPages
 * adds the pages. The group's idClicked signal sets the stack's current index directly, so nothing
 * else maps buttons to pages.
 */
#include "ui/settings/settingswindow.h"

#include "ui/settings/optionblocks.h"
#include "ui/settings/settingspages.h"
#include "ui/style/styledlabel.h"
#include "ui/style/stylesheets.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mirel::ui {

SettingsWindow::SettingsWindow(QWidget *parent)
    : QDialog(parent), navigation(new QButtonGroup(this)), pages(new QStackedWidget)
{
    setWindowTitle(QStringLiteral("Global Settings"));
    resize(1040, 720);
    setMinimumSize(920, 640);
    setStyleSheet(optionsStyleSheet());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makeOptionHeader(
        QStringLiteral("Global Settings"),
        QStringLiteral("Review security, connection quality, display behavior, and diagnostics "
                       "from one place.")));

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(buildSidebar());
    buildPages();
    body->addWidget(pages, 1);
    root->addLayout(body, 1);

    // This only works while button ids and page indices line up, so a new page needs its button at
    // the same position in both lists.
    connect(navigation, &QButtonGroup::idClicked, pages, &QStackedWidget::setCurrentIndex);
    // This needs buildSidebar to have run first, because button(0) is null in an empty group.
    // Checking a button by hand does not emit idClicked, so the stack is set to index 0
    // separately.
    navigation->button(0)->setChecked(true);
    pages->setCurrentIndex(0);
}

QWidget *SettingsWindow::buildSidebar()
{
    auto *sidebar = new QFrame;
    sidebar->setObjectName(QStringLiteral("optionSidebar"));
    sidebar->setFixedWidth(240);
    auto *layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addWidget(makeStyledLabel(QStringLiteral("Preferences"),
                                      QStringLiteral("optionSectionLabel")));

    // In an exclusive group, checking one button unchecks the previous one, so exactly one page
    // button stays lit.
    navigation->setExclusive(true);
    const QString texts[] = {QStringLiteral("General"),       QStringLiteral("Security"),
                             QStringLiteral("Connection"),    QStringLiteral("Display"),
                             QStringLiteral("File Transfer"), QStringLiteral("Diagnostics")};
    // The count of six must match both texts and the pages that buildPages adds.
    for (int id = 0; id < 6; ++id) {
        // Diagnostics stands apart from the everyday pages.
        if (id == 5)
            layout->addSpacing(14);
        auto *button = new QPushButton(texts[id]);
        button->setObjectName(QStringLiteral("optionNavButton"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        navigation->addButton(button, id);
        layout->addWidget(button);
    }
    layout->addStretch();
    return sidebar;
}

void SettingsWindow::buildPages()
{
    pages->addWidget(buildGeneralSettingsPage());
    pages->addWidget(buildSecuritySettingsPage());
    pages->addWidget(buildConnectionSettingsPage());
    pages->addWidget(buildDisplaySettingsPage());
    pages->addWidget(buildFileTransferSettingsPage());
    pages->addWidget(buildDiagnosticsSettingsPage(this));
}

} // namespace mirel::ui
