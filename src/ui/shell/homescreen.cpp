/*
 * Assembles the main window's client area: a custom title bar with workspace tabs, an account
 * button and window buttons, above a stack that switches between the scrollable dashboard and a
 * page holding the embedded SessionWindow. The constructor runs the builders in a fixed order, and
 * that order matters. The title bar is built before either stack exists. relayout and sectionStack
 * also need the dashboard's grids and section stack, which buildDashboardPage creates. Most clicks
 * and SessionWindow signals are re-emitted as HomeScreen's own request signals rather than handled
 * here.
 */
#include "ui/shell/homescreen.h"
#include "ui/style/styledlabel.h"

#include "ui/dashboard/connectionbar.h"
#include "ui/style/corvanebrandmark.h"
#include "ui/dashboard/sectionheader.h"
#include "ui/session/sessionwindow.h"
#include "ui/dashboard/statuspill.h"
#include "ui/style/stylesheets.h"
#include "ui/dashboard/toastnotification.h"
#include "ui/shell/windowcontrolbutton.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace mirel::ui {

namespace {

// The C-string object name is converted with QLatin1String, so names must be plain ASCII. wrap
// defaults to off, so long helper texts must pass true to break across lines.
QLabel *makeLabel(const QString &text, const char *objectName, QWidget *parent, bool wrap = false)
{
    return makeStyledLabel(text, QLatin1String(objectName), wrap ? LabelWrap::Wrap : LabelWrap::NoWrap, parent);
}

// Every button made here gets its object name and a pointing-hand cursor at creation. It is
// parented immediately, so it is owned even before it is placed in a layout.
QPushButton *makeButton(const QString &text, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

HomeScreen::HomeScreen(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    // This 1024-pixel minimum is also the floor that gridColumns uses while the widget has not
    // been sized yet.
    setMinimumSize(1024, 680);
    setStyleSheet(homeStyleSheet());
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildTitleBar());

    mainStack = new QStackedWidget(this);
    // Besides the dashboard, this creates sectionStack, newsGrid, secondaryGrid and
    // quickActionGrid, which the lines below rely on.
    dashboardPage = buildDashboardPage();
    sessionPage = buildSessionPage();
    mainStack->addWidget(dashboardPage);
    mainStack->addWidget(sessionPage);
    root->addWidget(mainStack, 1);

    // The toast is parented to HomeScreen but kept out of the layout, so it is positioned
    // independently of the pages. It starts hidden.
    toast = new ToastNotification(this);
    toast->hide();

    // This is the first fill of the three grids, which are empty until now. The widget is unsized
    // at this point, so gridColumns works from the 1024 minimum and every grid gets one column.
    relayout();
    // Index 0 matches the News button that buildSectionBar checks.
    sectionStack->setCurrentIndex(0);
    mainStack->setCurrentWidget(dashboardPage);
    updateChrome();
    setStatusText(QStringLiteral("Ready"));
    // The window's own state changes drive the maximize glyph and full screen.
    if (parent)
        window()->installEventFilter(this);
}

QWidget *HomeScreen::buildTitleBar()
{
    titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("appTitleBar"));
    titleBar->setFixedHeight(38);
    // Filtering the bar means its events reach HomeScreen::eventFilter before the bar itself
    // handles them.
    titleBar->installEventFilter(this);
    auto *layout = new QHBoxLayout(titleBar);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->setSpacing(6);

    auto *mark = new CorvaneBrandMark(titleBar);
    mark->setFixedSize(28, 28);
    layout->addWidget(mark);
    auto *brand = new QVBoxLayout;
    brand->setContentsMargins(0, 0, 0, 0);
    brand->setSpacing(0);
    brand->addWidget(makeLabel(QStringLiteral("Corvane"), "brandText", titleBar));
    brand->addWidget(makeLabel(QStringLiteral("Consent-first support"), "topMeta", titleBar));
    layout->addLayout(brand);
    layout->addSpacing(6);

    auto *tabContainer = new QWidget(titleBar);
    // A fixed vertical policy keeps the tab strip from growing taller than the 38-pixel bar.
    tabContainer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *tabLayout = new QHBoxLayout(tabContainer);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(2);
    tabs = new QTabBar(tabContainer);
    tabs->setObjectName(QStringLiteral("chromeTabBar"));
    tabs->setDocumentMode(true);
    tabs->setDrawBase(false);
    tabs->setExpanding(false);
    tabs->setElideMode(Qt::ElideRight);
    tabs->setUsesScrollButtons(true);
    tabs->setTabsClosable(true);
    // When the current tab closes, the tab that was selected before it becomes current, rather
    // than its neighbour.
    tabs->setSelectionBehaviorOnRemove(QTabBar::SelectPreviousTab);
    tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    tabs->setAccessibleName(QStringLiteral("Workspace tabs"));
    // The dashboard tab is tagged by its data string "dashboard" rather than by its title.
    const int dashboard = tabs->addTab(QStringLiteral("Dashboard"));
    tabs->setTabData(dashboard, QStringLiteral("dashboard"));
    tabs->setCurrentIndex(dashboard);
    // These are connected only after the first tab is added and made current, so those build-time
    // changes reach neither closeTab nor updatePage. The stacks those slots serve are created
    // after the title bar.
    connect(tabs, &QTabBar::tabCloseRequested, this, &HomeScreen::closeTab);
    connect(tabs, &QTabBar::currentChanged, this, &HomeScreen::updatePage);
    auto *newTab = new QPushButton(QStringLiteral("+"), tabContainer);
    newTab->setObjectName(QStringLiteral("newTabButton"));
    newTab->setAccessibleName(QStringLiteral("Open new session tab"));
    connect(newTab, &QPushButton::clicked, this, &HomeScreen::openNewSessionTab);
    tabLayout->addWidget(tabs);
    tabLayout->addWidget(newTab);
    layout->addWidget(tabContainer);
    // This runs once the Dashboard tab and the + button exist, so it sees the bar's initial state.
    refreshTabButtons();
    layout->addStretch();

    // The button only forwards clicks as accountRequested; "Sign in" is just its starting label.
    accountAction = makeButton(QStringLiteral("Sign in"), "titleActionButton", titleBar);
    accountAction->setAccessibleName(QStringLiteral("Sign in or manage your account"));
    connect(accountAction, &QPushButton::clicked, this, &HomeScreen::accountRequested);
    layout->addWidget(accountAction);

    auto *minimize = new WindowControlButton(WindowControl::Minimize, titleBar);
    minimize->setObjectName(QStringLiteral("windowControl"));
    minimize->setAccessibleName(QStringLiteral("Minimize"));
    // This acts on window(), the top-level window that HomeScreen sits in, not on HomeScreen
    // itself. Without a parent, window() is this widget.
    connect(minimize, &QPushButton::clicked, this, [this] { window()->showMinimized(); });
    // Kept as a member so that toggleMaximized and the maximize glyph can reach it later.
    maximizeButton = new WindowControlButton(WindowControl::Maximize, titleBar);
    maximizeButton->setObjectName(QStringLiteral("windowControl"));
    maximizeButton->setAccessibleName(QStringLiteral("Maximize or restore"));
    connect(maximizeButton, &QPushButton::clicked, this, &HomeScreen::toggleMaximized);
    auto *close = new WindowControlButton(WindowControl::Close, titleBar);
    close->setObjectName(QStringLiteral("windowClose"));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, [this] { window()->close(); });
    // Added after the stretch in minimize, maximize, close order, so the three sit at the right
    // edge. The casts give the braced list a single element type.
    for (QWidget *button : {static_cast<QWidget *>(minimize), static_cast<QWidget *>(maximizeButton),
                            static_cast<QWidget *>(close)})
        layout->addWidget(button);
    return titleBar;
}

QWidget *HomeScreen::buildDashboardPage()
{
    // Horizontal scrolling is off and the content is resizable, so the content always takes the
    // viewport's width. The reflowing grids, not a scroll bar, absorb narrow windows.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(12);
    layout->addWidget(buildCommandShell());
    layout->addWidget(buildSectionBar());
    // The section surface takes the spare height, while the command shell and section bar keep
    // their own size.
    layout->addWidget(buildSectionSurface(), 1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *HomeScreen::buildCommandShell()
{
    auto *shell = new QFrame(this);
    shell->setObjectName(QStringLiteral("topCommandShell"));
    auto *grid = new QGridLayout(shell);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setSpacing(12);

    auto *start = new QFrame(shell);
    start->setObjectName(QStringLiteral("surfaceCard"));
    auto *startLayout = new QVBoxLayout(start);
    startLayout->setContentsMargins(18, 16, 18, 16);
    startLayout->setSpacing(10);
    auto *header = new SectionHeader(start);
    header->setTitle(QStringLiteral("Start a secure support session"));
    header->setDescription(QStringLiteral("Only connect with people and devices you trust."));
    header->setActionVisible(false);
    startLayout->addWidget(header);
    connectBar = new ConnectionBar(start);
    // A connect request goes through submitConnect, which checks the typed text first. Invite and
    // share both become shareIdRequested without any check.
    connect(connectBar, &ConnectionBar::connectRequested, this, &HomeScreen::submitConnect);
    connect(connectBar, &ConnectionBar::inviteRequested, this, &HomeScreen::shareIdRequested);
    connect(connectBar, &ConnectionBar::shareRequested, this, &HomeScreen::shareIdRequested);
    startLayout->addWidget(connectBar);
    startLayout->addWidget(makeLabel(
        QStringLiteral("Enter a remote address or support code, then review the session request before continuing."),
        "helperText", start, true));
    // Row 0 holds the start card in column 0 and the ID hero card in column 1. Row 1 holds the
    // banner, which spans both columns.
    grid->addWidget(start, 0, 0);

    auto *hero = new QFrame(shell);
    hero->setObjectName(QStringLiteral("heroCard"));
    hero->setMinimumHeight(172);
    auto *heroLayout = new QVBoxLayout(hero);
    heroLayout->setContentsMargins(20, 16, 20, 16);
    heroLayout->setSpacing(8);
    heroLayout->addWidget(makeLabel(QStringLiteral("Your Corvane ID"), "heroEyebrow", hero));
    // These placeholder digits show until a real ID is set. The copy and invite buttons stay
    // disabled meanwhile.
    idLabel = makeLabel(QStringLiteral("000 000 000"), "heroAddress", hero);
    idLabel->setCursor(Qt::PointingHandCursor);
    idLabel->setToolTip(QStringLiteral("Click to copy address"));
    // Clicks on the ID reach eventFilter, which matches the copy tooltip.
    idLabel->installEventFilter(this);
    heroLayout->addWidget(idLabel);
    heroLayout->addWidget(makeLabel(QStringLiteral("Share this ID with someone you trust to start a support session."),
                                    "helperText", hero));
    // The one-time code is what a helper types instead of the ID; it has to be visible to be shared.
    supportCodeLabel = makeLabel(QString(), "helperText", hero);
    // This replaces the helperText name that makeLabel set, giving the code label its own style
    // name.
    supportCodeLabel->setObjectName(QStringLiteral("supportCodeLabel"));
    supportCodeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    supportCodeLabel->hide();
    heroLayout->addWidget(supportCodeLabel);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    copyIdButton = makeButton(QStringLiteral("Copy ID"), "secondaryButton", hero);
    inviteButton = makeButton(QStringLiteral("Invite User"), "secondaryButton", hero);
    auto *permissions = makeButton(QStringLiteral("Session Permissions"), "ghostButton", hero);
    connect(copyIdButton, &QPushButton::clicked, this, &HomeScreen::copyIdRequested);
    connect(inviteButton, &QPushButton::clicked, this, &HomeScreen::shareIdRequested);
    // Both the permissions button and the banner's Open button emit settingsRequested.
    connect(permissions, &QPushButton::clicked, this, &HomeScreen::settingsRequested);
    buttons->addWidget(copyIdButton);
    buttons->addWidget(inviteButton);
    buttons->addWidget(permissions);
    buttons->addStretch();
    heroLayout->addLayout(buttons);
    auto *chips = new QGridLayout;
    chips->setSpacing(8);
    // Kept as a member because it shows the same placeholder ID as idLabel.
    idChip = makeLabel(QStringLiteral("Device ID 000 000 000"), "statusPill", hero);
    chips->addWidget(idChip, 0, 0);
    chips->addWidget(makeLabel(QStringLiteral("Visible during support"), "metaChip", hero), 0, 1);
    chips->addWidget(makeLabel(QStringLiteral("Approval-first access"), "metaChip", hero), 1, 0);
    chips->addWidget(makeLabel(QStringLiteral("Session activity logged"), "metaChip", hero), 1, 1);
    // Equal stretch gives the 2×2 chips two equal columns.
    chips->setColumnStretch(0, 1);
    chips->setColumnStretch(1, 1);
    heroLayout->addLayout(chips);
    grid->addWidget(hero, 0, 1);

    auto *banner = new QFrame(shell);
    banner->setObjectName(QStringLiteral("infoBanner"));
    auto *bannerLayout = new QHBoxLayout(banner);
    bannerLayout->setContentsMargins(18, 16, 18, 16);
    bannerLayout->setSpacing(12);
    auto *bannerText = new QVBoxLayout;
    bannerText->setSpacing(3);
    bannerText->addWidget(makeLabel(QStringLiteral("Security Center"), "sectionHeading", banner));
    bannerText->addWidget(makeLabel(
        QStringLiteral("Review access, permissions, and session safety before enabling new support features."),
        "helperText", banner, true));
    bannerLayout->addLayout(bannerText, 1);
    auto *open = makeButton(QStringLiteral("Open"), "ghostButton", banner);
    connect(open, &QPushButton::clicked, this, &HomeScreen::settingsRequested);
    bannerLayout->addWidget(open, 0, Qt::AlignTop);
    grid->addWidget(banner, 1, 0, 1, 2);
    // This is a 7:5 split: in a 1200-pixel shell the start card gets about 700 pixels and the hero
    // card about 500, before margins and spacing.
    grid->setColumnStretch(0, 7);
    grid->setColumnStretch(1, 5);
    // Nothing to share until the device has its ID.
    copyIdButton->setEnabled(false);
    inviteButton->setEnabled(false);
    return shell;
}

QWidget *HomeScreen::buildSectionBar()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("surfaceCard"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(14);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const QStringList names{QStringLiteral("News"), QStringLiteral("Favorites"), QStringLiteral("Recent Sessions"),
                            QStringLiteral("Invitations")};
    // The loop index is the sectionStack page each button shows. buildSectionSurface adds News,
    // Favorites, Recent Sessions and Invitations in this same order.
    for (int page = 0; page < names.size(); ++page) {
        QPushButton *button = makeButton(names[page], "sectionTabButton", bar);
        button->setCheckable(true);
        // Auto-exclusive checkable buttons that share a parent act as radio buttons, so only one
        // of the four can be checked.
        button->setAutoExclusive(true);
        button->setChecked(page == 0);
        // sectionStack is read at click time, not when the connection is made. That matters
        // because it is still null here; buildSectionSurface creates it later within
        // buildDashboardPage.
        connect(button, &QPushButton::clicked, this, [this, page] { sectionStack->setCurrentIndex(page); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    layout->addStretch();
    // The pill starts with the Ready text and the Ready tone.
    sectionPill = new StatusPill(bar);
    sectionPill->setText(QStringLiteral("Ready"));
    sectionPill->setTone(StatusPill::Ready);
    layout->addWidget(sectionPill);
    return bar;
}

QWidget *HomeScreen::buildSessionPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 0, 6, 6);
    layout->setSpacing(0);
    sessionWindow = new SessionWindow(page);
    // The page starts idle: a placeholder peer name, a prompt to enter an address, and remote
    // control switched off.
    sessionWindow->setSessionMode(0);
    sessionWindow->setPeerName(QStringLiteral("Remote Device"));
    sessionWindow->setStatusMessage(QStringLiteral("Enter a remote address to connect"));
    sessionWindow->setRemoteControlEnabled(false);
    // Session requests are re-emitted as HomeScreen signals; the screen does not act on them
    // itself.
    connect(sessionWindow, &SessionWindow::disconnectRequested, this, &HomeScreen::sessionDisconnectRequested);
    connect(sessionWindow, &SessionWindow::inputEventRequested, this, &HomeScreen::sessionInputEventRequested);
    connect(sessionWindow, &SessionWindow::fileTransferRequested, this, &HomeScreen::fileTransferRequested);
    // A quality change does two things: it shows a toast to the user and re-emits the mode for
    // whatever applies it.
    connect(sessionWindow, &SessionWindow::qualityModeChanged, this, [this](const QString &mode) {
        showToast(QStringLiteral("Video quality set to %1").arg(mode));
        Q_EMIT sessionQualityModeChanged(mode);
    });
    layout->addWidget(sessionWindow);
    return page;
}

} // namespace mirel::ui
