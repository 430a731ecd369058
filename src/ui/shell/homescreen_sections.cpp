// The dashboard's sections: news and quick actions, the device lists, the
// reflowing grids, and the connect bar's submission.
#include "ui/shell/homescreen.h"

#include "ui/dashboard/connectionbar.h"
#include "ui/dashboard/dashboardcard.h"
#include "ui/dashboard/emptystate.h"
#include "ui/dashboard/quickactioncard.h"
#include "ui/dashboard/recentsessiontile.h"
#include "ui/dashboard/sectionheader.h"
#include "ui/style/styledlabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mirel::ui {

namespace {

// The action link is shown only when the action text is non-empty, so passing QString() gives a
// header with no action.
SectionHeader *makeHeader(const QString &title, const QString &description, const QString &action, QWidget *parent)
{
    auto *header = new SectionHeader(parent);
    header->setTitle(title);
    header->setDescription(description);
    header->setActionText(action);
    header->setActionVisible(!action.isEmpty());
    return header;
}

// Returns the page and hands its layout back through the reference argument. Callers declare a
// null QVBoxLayout pointer and use it after the call.
QWidget *makeSectionPage(QWidget *parent, int spacing, QVBoxLayout *&layout)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("sectionPage"));
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return page;
}

// Expanding width with MinimumExpanding height lets the cards in one grid row share the width and
// grow, but never shrink below minimumHeight.
DashboardCard *makeCard(const char *style, const QString &title, const QString &body, const QString &action,
                        int minimumHeight, QWidget *parent)
{
    auto *card = new DashboardCard(parent);
    card->setCardStyle(QLatin1String(style));
    card->setTitle(title);
    card->setBody(body);
    card->setActionText(action);
    card->setMinimumHeight(minimumHeight);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    return card;
}

// The grid is created without a parent; the caller's addLayout takes ownership of it.
QGridLayout *makeGrid(int spacing)
{
    auto *grid = new QGridLayout;
    grid->setSpacing(spacing);
    return grid;
}

// Empties a grid and puts the widgets back in rows of the given width.
void reflow(QGridLayout *grid, const QList<QWidget *> &widgets, int columns)
{
    // takeAt(0) removes items one at a time until it returns null. Deleting an item frees only the
    // layout item, not its widget, which keeps its parent.
    while (QLayoutItem *item = grid->takeAt(0)) {
        // Each widget is hidden while it is out of the layout; the placement loop below shows
        // every listed widget again.
        if (item->widget())
            item->widget()->hide();
        delete item;
    }
    // columnCount never shrinks, so stretch is cleared on every column ever used. Otherwise, going
    // from 3 columns to 1 would leave empty columns 1 and 2 still claiming width.
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setColumnStretch(c, 0);
    for (int i = 0; i < widgets.size(); ++i) {
        // Placement is row by row. With 2 columns, widgets 0, 1 and 2 land at (0,0), (0,1) and
        // (1,0). columns must be at least 1, which gridColumns guarantees.
        grid->addWidget(widgets[i], i / columns, i % columns);
        widgets[i]->show();
    }
    // Only columns that hold a widget stretch. Two news cards in a 3-column layout stretch columns
    // 0 and 1, so they split the whole width instead of leaving a third column empty.
    for (int c = 0; c < qMin(columns, int(widgets.size())); ++c)
        grid->setColumnStretch(c, 1);
}

} // namespace

// Non-digits are dropped before grouping, so "482-913-775" also gives "482 913 775". The last
// group can be short: "1234567" gives "123 456 7". With fewer than six digits, the original text
// is returned, not the extracted digits.
QString formatDeviceId(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits += c;
    }
    if (digits.size() < 6)
        return text.trimmed();
    QStringList groups;
    for (int i = 0; i < digits.size(); i += 3)
        groups << digits.mid(i, 3);
    return groups.join(QLatin1Char(' '));
}

QWidget *HomeScreen::buildSectionSurface()
{
    auto *surface = new QFrame(this);
    surface->setObjectName(QStringLiteral("sectionSurface"));
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(surface);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(0);
    sectionStack = new QStackedWidget(surface);
    sectionStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The page order is the index that the section bar buttons pass to setCurrentIndex: 0 News, 1
    // Favorites, 2 Recent Sessions, 3 Invitations.
    sectionStack->addWidget(buildNewsPage());
    sectionStack->addWidget(buildDevicePage(true));
    sectionStack->addWidget(buildDevicePage(false));
    sectionStack->addWidget(buildInvitationsPage());
    layout->addWidget(sectionStack);
    return surface;
}

QWidget *HomeScreen::buildNewsPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = makeSectionPage(this, 18, layout);
    layout->addWidget(makeHeader(QStringLiteral("News"),
                                 QStringLiteral("Product updates, safer support tips, and the latest client build guidance."),
                                 QString(), page));

    DashboardCard *whatsNew = makeCard("accent", QStringLiteral("What's new in Corvane 7.0?"),
        QStringLiteral("Check out the most polished improvements for fast, visible, consent-based support."),
        QStringLiteral("Learn more"), 186, page);
    // The card keeps its action text but hides the action, so it offers nothing to click; the
    // builds card below does the same.
    whatsNew->setActionVisible(false);
    DashboardCard *unattended = makeCard("primary", QStringLiteral("Enable unattended access"),
        QStringLiteral("Configure secure personal-device access with trusted users, 2FA, and a visible session indicator."),
        QStringLiteral("Set up unattended access"), 186, page);
    connect(unattended, &DashboardCard::actionTriggered, this, &HomeScreen::unattendedAccessRequested);
    // The cards are only collected here. relayout later places them in newsGrid, which stays empty
    // until the constructor's first relayout.
    newsCards = {whatsNew, unattended};
    newsGrid = makeGrid(14);
    layout->addLayout(newsGrid);

    DashboardCard *help = makeCard("plain", QStringLiteral("Help people safely"),
        QStringLiteral("Every quick-support session requires approval, stays visible to the host, and can be disconnected instantly."),
        QStringLiteral("Review permissions"), 154, page);
    connect(help, &DashboardCard::actionTriggered, this, &HomeScreen::settingsRequested);
    DashboardCard *builds = makeCard("plain", QStringLiteral("Windows test builds"),
        QStringLiteral("Use the landing page downloads to install the current EXE or MSI and test the newest client surface on real hardware."),
        QStringLiteral("Open download page"), 154, page);
    builds->setActionVisible(false);
    secondaryCards = {help, builds};
    secondaryGrid = makeGrid(14);
    layout->addLayout(secondaryGrid);

    auto *quick = new QFrame(page);
    quick->setObjectName(QStringLiteral("surfaceCard"));
    quick->setMinimumHeight(112);
    auto *quickLayout = new QVBoxLayout(quick);
    quickLayout->setContentsMargins(20, 18, 20, 18);
    quickLayout->setSpacing(14);
    auto *heading = new QLabel(QStringLiteral("Quick Actions"), quick);
    heading->setObjectName(QStringLiteral("sectionHeading"));
    quickLayout->addWidget(heading);
    // Each entry pairs a card with the HomeScreen signal its click emits, through a pointer to
    // member. The icon number is passed unchanged to QuickActionCard.
    struct Action { int icon; const char *title; const char *body; void (HomeScreen::*signal)(); };
    const Action actions[] = {
        {17, "Enable Unattended Access", "Review permissions before enabling unattended support.",
         &HomeScreen::unattendedAccessRequested},
        {9, "File Transfer", "Open the permission-based transfer workspace.", &HomeScreen::fileTransferRequested},
        {19, "Settings", "Review quality, privacy, and diagnostics.", &HomeScreen::settingsRequested},
        {18, "Regenerate Code", "Refresh the current one-time support code.", &HomeScreen::regenerateCodeRequested},
    };
    for (const Action &action : actions) {
        auto *card = new QuickActionCard(action.icon, QLatin1String(action.title), QLatin1String(action.body), quick);
        // This connects a signal to a signal, so a card click emits the listed HomeScreen signal
        // directly.
        connect(card, &QuickActionCard::clicked, this, action.signal);
        // Cards are appended, so buildNewsPage must run only once or quickActionCards would hold
        // duplicates.
        quickActionCards << card;
    }
    quickActionGrid = makeGrid(12);
    quickLayout->addLayout(quickActionGrid);
    layout->addWidget(quick);
    return page;
}

QWidget *HomeScreen::buildDevicePage(bool compact)
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = makeSectionPage(this, 14, layout);
    // Index 0 is the empty state and index 1 is the list, added after the branch. setRecentDevices
    // switches between them by those numbers.
    auto *stack = new QStackedWidget(page);
    QListWidget *list = makeDeviceList(compact);
    if (compact) {
        layout->addWidget(makeHeader(QStringLiteral("Favorites"),
            QStringLiteral("Pin the workstations you support most often and launch into a secure session from here."),
            QString(), page));
        stack->addWidget(new EmptyState(QString(QChar(0x2605)), QStringLiteral("No favorite devices yet"),
            QStringLiteral("Your most-used workstations will appear here once you start connecting."), stack));
        // compact set to true builds the Favorites page and false builds the Recent Sessions page;
        // each stores its own list and stack members.
        compactDeviceList = list;
        favoritesStack = stack;
    } else {
        SectionHeader *header = makeHeader(QStringLiteral("Recent Sessions"),
            QStringLiteral("Jump back into your most recent support sessions and trusted devices."),
            QStringLiteral("Show all"), page);
        // The list is a single unwrapped horizontal row, so Show all scrolls it to the far right
        // and gives it keyboard focus.
        connect(header, &SectionHeader::actionTriggered, this, [list] {
            list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
            list->setFocus();
        });
        layout->addWidget(header);
        stack->addWidget(new EmptyState(QString(QChar(0x21BA)), QStringLiteral("No recent sessions yet"),
            QStringLiteral("After you connect to a trusted device, it will appear here for quick access."), stack));
        fullDeviceList = list;
        recentStack = stack;
    }
    stack->addWidget(list);
    layout->addWidget(stack);
    // The section stack is as tall as the news page; without this the empty
    // state centres itself below the fold of a 768-pixel window.
    layout->addStretch(1);
    return page;
}

QWidget *HomeScreen::buildInvitationsPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = makeSectionPage(this, 14, layout);
    SectionHeader *header = makeHeader(QStringLiteral("Invitations"),
        QStringLiteral("Send a trusted invite when you want another operator or customer to join a support flow."),
        QStringLiteral("Invite user"), page);
    connect(header, &SectionHeader::actionTriggered, this, &HomeScreen::shareIdRequested);
    layout->addWidget(header);
    layout->addWidget(new EmptyState(QString(QChar(0x2709)), QStringLiteral("No pending invitations"),
        QStringLiteral("Use Invite or Share ID when you want another trusted operator to request access."), page));
    layout->addStretch(1);
    return page;
}

QListWidget *HomeScreen::makeDeviceList(bool compact)
{
    auto *list = new QListWidget(this);
    list->setObjectName(QStringLiteral("deviceRailList"));
    // Icon mode with left-to-right flow and no wrapping makes a single horizontal rail of tiles.
    // Vertical scrolling is off and the height is fixed (176 compact, 224 full) to fit one row.
    list->setViewMode(QListView::IconMode);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(false);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setUniformItemSizes(false);
    list->setMouseTracking(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setFocusPolicy(Qt::StrongFocus);
    list->setSpacing(compact ? 10 : 12);
    list->setFixedHeight(compact ? 176 : 224);
    // Both a click and an activation, such as Enter on the focused item, lead to pickDevice.
    connect(list, &QListWidget::itemClicked, this, &HomeScreen::pickDevice);
    connect(list, &QListWidget::itemActivated, this, &HomeScreen::pickDevice);
    return list;
}

void HomeScreen::setRecentDevices(const QList<core::RecentDevice> &devices)
{
    // Favorites take the first two devices, or fewer if the list is shorter. With 5 devices,
    // Recent shows 5 tiles and Favorites 2; with none, both stacks show their empty state at index
    // 0.
    fillDeviceList(fullDeviceList, devices, false);
    fillDeviceList(compactDeviceList, devices.mid(0, 2), true);
    favoritesStack->setCurrentIndex(compactDeviceList->count() > 0 ? 1 : 0);
    recentStack->setCurrentIndex(fullDeviceList->count() > 0 ? 1 : 0);
}

void HomeScreen::fillDeviceList(QListWidget *list, const QList<core::RecentDevice> &devices, bool compact)
{
    // The old items are removed before the new tiles are added, so each call replaces the list
    // rather than adding to it.
    list->clear();
    for (const core::RecentDevice &device : devices) {
        const QString formatted = formatDeviceId(device.publicId);
        auto *tile = new RecentSessionTile(list);
        // Hashing the raw ID with seed 0 gives the tile a number that stays the same for the same
        // device across refills.
        tile->setTileData(device.name, formatted, device.online, quint32(qHash(device.publicId, 0)), compact);
        auto *item = new QListWidgetItem(list);
        // The raw publicId, not the spaced display form, is what pickDevice reads back and sends.
        item->setData(Qt::UserRole, device.publicId);
        item->setToolTip(plainTextToolTip(QStringLiteral("%1\nCorvane ID %2\n%3")
                                              .arg(device.name, formatted,
                                                   device.online ? QStringLiteral("Online") : QStringLiteral("Offline"))));
        // Without the tile's size hint, the icon-mode item would not reserve room for the widget
        // drawn over it.
        item->setSizeHint(tile->sizeHint());
        list->setItemWidget(item, tile);
    }
}

void HomeScreen::pickDevice(QListWidgetItem *item)
{
    // Null items and blank IDs are ignored.
    const QString id = item ? item->data(Qt::UserRole).toString().trimmed() : QString();
    if (id.isEmpty())
        return;
    // The connect bar shows the chosen ID, but the request is emitted directly, skipping the
    // checks in submitConnect.
    connectBar->input()->setText(id);
    Q_EMIT connectRequested(id);
}

void HomeScreen::submitConnect()
{
    const QString target = connectBar->input()->text().trimmed();
    // Blank or whitespace-only input marks the field invalid, refocuses it and shows a toast; no
    // request is sent.
    if (target.isEmpty()) {
        connectBar->setInputInvalid(true);
        connectBar->focusInput();
        showToast(QStringLiteral("Enter a remote address or support code to connect."));
        return;
    }
    // The trimmed text is written back so the field shows exactly what is sent; "  482913775 "
    // becomes "482913775".
    connectBar->input()->setText(target);
    Q_EMIT connectRequested(target);
}

QList<int> HomeScreen::gridColumns() const
{
    // Before the widget is sized, its width can be below the 1024 minimum. The floor makes the
    // columns match at least the narrowest allowed window.
    const int width = qMax(this->width(), minimumWidth());
    const bool narrow = width < 1360;
    // At 1024 pixels all three grids get 1 column. At 1200, news gets 2, secondary 1 and quick 2.
    // At 1360 and wider, news gets 3, secondary 2 and quick 4.
    const int news = narrow ? (width < 1140 ? 1 : 2) : 3;
    // Secondary uses two columns only when there are at least two secondary cards.
    const int secondary = (width < 1220 || secondaryCards.size() < 2) ? 1 : 2;
    const int quick = narrow ? (width < 1100 ? 1 : 2) : 4;
    return {news, secondary, quick};
}

void HomeScreen::relayout()
{
    // The order matches gridColumns: news, secondary, quick. The grids must already exist, so this
    // can run only after buildNewsPage.
    const QList<int> columns = gridColumns();
    reflow(newsGrid, newsCards, columns[0]);
    reflow(secondaryGrid, secondaryCards, columns[1]);
    reflow(quickActionGrid, quickActionCards, columns[2]);
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    // The base handling runs first; then the grids reflow to the new width on every resize.
    QWidget::resizeEvent(event);
    relayout();
}

} // namespace mirel::ui
