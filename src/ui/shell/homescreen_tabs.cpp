// Session tabs, the two pages, and the state shown for a session.
#include "ui/shell/homescreen.h"

#include "ui/dashboard/connectionbar.h"
#include "ui/session/sessionwindow.h"
#include "ui/dashboard/statuspill.h"
#include "ui/style/styledlabel.h"
#include "ui/dashboard/toastnotification.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>

namespace mirel::ui {

namespace {

// Tab titles are cut to this many characters after tabTitle simplifies them: a 40-character
// address shows as its first 26 characters.
constexpr int maxTabTitleLength = 26;
// Tab data tags tell the pinned dashboard tab from session tabs; any tab not tagged with
// dashboardData, including an index out of range whose data is empty, counts as a session tab.
const QString dashboardData = QStringLiteral("dashboard");
const QString sessionData = QStringLiteral("session");

// Collapses runs of whitespace and trims the ends, so "  my   pc " becomes "my pc"; an empty or
// all-blank title becomes "New Session", so a tab never shows empty text.
QString tabTitle(const QString &title)
{
    const QString simplified = title.simplified();
    return simplified.isEmpty() ? QStringLiteral("New Session") : simplified;
}

// Picks the status pill tone by case-insensitive substring matching, and the order of the checks
// decides the result: the first group that matches wins, and text matching no group, including
// empty text, is Neutral.
StatusPill::Tone toneFor(const QString &text)
{
    const QString lower = text.trimmed().toLower();
    auto containsAny = [&lower](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(), [&lower](const char *word) {
            return lower.contains(QLatin1String(word));
        });
    };
    // Checked before the ready words because "disconnected" contains "connected": without this,
    // "Disconnected" would get the Ready tone.
    if (lower.contains(QLatin1String("disconnect")))
        return StatusPill::Warning;
    if (containsAny({"ready", "connected"}))
        return StatusPill::Ready;
    // Reached only when no ready word matched, so "Reconnecting..." is Info, since it does not
    // contain "connected".
    if (containsAny({"waiting", "connecting", "reconnecting"}))
        return StatusPill::Info;
    // Failures, endings and refusals say so in the warning tone, not as grey text.
    if (containsAny({"error", "unable", "invalid", "failed", "offline", "rejected", "ended", "no device",
                     "cannot", "changed", "not trusted", "does not match"}))
        return StatusPill::Warning;
    return StatusPill::Neutral;
}

} // namespace

// The share, copy and invite controls are enabled only when the id has a non-blank character; an
// all-blank id disables all three, though the labels still show it.
void HomeScreen::setDeviceId(const QString &id)
{
    deviceId = id;
    idLabel->setText(id);
    idChip->setText(QStringLiteral("Device ID %1").arg(id));
    const bool shareable = !id.trimmed().isEmpty();
    connectBar->setShareEnabled(shareable);
    copyIdButton->setEnabled(shareable);
    inviteButton->setEnabled(shareable);
}

void HomeScreen::setSupportCode(const QString &code)
{
    supportCode = code;
    // The label shows the trimmed code while the stored code keeps its whitespace; a blank code
    // hides the label.
    supportCodeLabel->setText(QStringLiteral("One-time support code: %1").arg(code.trimmed()));
    supportCodeLabel->setVisible(!code.trimmed().isEmpty());
}

// The section pill and connection bar always get the text and its tone.
void HomeScreen::setStatusText(const QString &text)
{
    statusText = text;
    const StatusPill::Tone tone = toneFor(text);
    sectionPill->setText(text);
    sectionPill->setTone(tone);
    connectBar->setStatusText(text);
    connectBar->setStatusTone(tone);
    // While a session is both active and connected, the shared session window keeps its own
    // message and sessionConnected is left alone; otherwise sessionConnected becomes true only for
    // an exact, case-insensitive "Connected" and false for any other text.
    if (!(sessionActive && sessionConnected)) {
        sessionConnected = text.compare(QLatin1String("Connected"), Qt::CaseInsensitive) == 0;
        sessionWindow->setStatusMessage(text);
    }
}

// Updates the session window and sessionConnected with no guard; the main window calls it right
// after setStatusText with the same text, so the session window sees every state text even while
// connected.
void HomeScreen::setSessionStatus(const QString &text)
{
    sessionConnected = text.compare(QLatin1String("Connected"), Qt::CaseInsensitive) == 0;
    sessionWindow->setStatusMessage(text);
}

void HomeScreen::showToast(const QString &text)
{
    // Blank text shows no toast; any other text is shown trimmed, with a duration of 2200.
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        toast->showMessage(trimmed, 2200);
}

// The third argument is ignored. An address longer than 26 characters is shown as its first 23
// plus "...", 26 characters in all.
void HomeScreen::setAuthState(bool signedIn, const QString &email, const QString &)
{
    // Only a signed-in account is remembered: the busy state ends by showing
    // it again, and a signed-out e-mail must not come back as signed in.
    accountEmail = signedIn ? email.trimmed() : QString();
    if (!accountEmail.isEmpty()) {
        accountAction->setText(accountEmail.size() > 26 ? accountEmail.left(23) + QStringLiteral("...") : accountEmail);
        accountAction->setToolTip(plainTextToolTip(QStringLiteral("Signed in as %1").arg(accountEmail)));
    } else {
        accountAction->setText(QStringLiteral("Sign in"));
        accountAction->setToolTip(QStringLiteral("Sign in or create your Corvane account"));
    }
}

// Disables the account action while busy. On leaving the busy state it rebuilds the label from
// accountEmail alone, which is why setAuthState clears it for a signed-out account.
void HomeScreen::setAuthBusy(bool busy)
{
    accountAction->setEnabled(!busy);
    if (busy)
        accountAction->setText(QStringLiteral("Working..."));
    else if (accountEmail.isEmpty())
        accountAction->setText(QStringLiteral("Sign in"));
    else
        setAuthState(true, accountEmail, QStringLiteral("email"));
}

bool HomeScreen::isDashboardTab(int index) const
{
    return tabs->tabData(index).toString() == dashboardData;
}

// The live tab is found through its close button rather than a stored index, because indexes shift
// when tabs are added or removed; returns -1 when no button is recorded or no tab holds it.
int HomeScreen::liveTabIndex() const
{
    for (int index = 0; liveTabButton && index < tabs->count(); ++index) {
        if (tabs->tabButton(index, QTabBar::RightSide) == liveTabButton)
            return index;
    }
    return -1;
}

void HomeScreen::markLiveTab(int index)
{
    // Needs the tab to already have its close button from refreshTabButtons, otherwise a null
    // button is recorded and liveTabIndex returns -1.
    liveTabButton = tabs->tabButton(index, QTabBar::RightSide);
}

// Appends a tagged session tab and gives it a close button, but does not select it; callers select
// the returned index.
int HomeScreen::addSessionTab(const QString &title)
{
    const int index = tabs->addTab(tabTitle(title).left(maxTabTitleLength));
    tabs->setTabData(index, sessionData);
    refreshTabButtons();
    return index;
}

// A selected session tab, such as one opened by openNewSessionTab, is reused and renamed to the
// target; with the dashboard or no tab selected, a new tab is appended and selected. Either way
// the selected tab becomes the live one.
void HomeScreen::ensureSessionTab(const QString &title)
{
    const int current = tabs->currentIndex();
    if (current >= 0 && !isDashboardTab(current))
        tabs->setTabText(current, tabTitle(title).left(maxTabTitleLength));
    else
        tabs->setCurrentIndex(addSessionTab(title));
    markLiveTab(tabs->currentIndex());
}

// Adds a close button only to tabs that lack one with this object name, so repeated calls do not
// stack buttons. The dashboard tab gets one too, but closeTab ignores it.
void HomeScreen::refreshTabButtons()
{
    for (int index = 0; index < tabs->count(); ++index) {
        auto *existing = qobject_cast<QPushButton *>(tabs->tabButton(index, QTabBar::RightSide));
        if (existing && existing->objectName() == QLatin1String("chromeTabCloseButton"))
            continue;
        auto *button = new QPushButton(QString(QChar(0x00D7)), tabs);
        button->setObjectName(QStringLiteral("chromeTabCloseButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(isDashboardTab(index) ? QStringLiteral("Dashboard tab stays pinned") : QStringLiteral("Close tab"));
        // The index is looked up at click time, because closing other tabs shifts indexes after
        // the button is made.
        connect(button, &QPushButton::clicked, this, [this, button] {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->tabButton(i, QTabBar::RightSide) == button) {
                    closeTab(i);
                    return;
                }
            }
        });
        tabs->setTabButton(index, QTabBar::RightSide, button);
    }
}

// Invalid indexes and the dashboard tab are ignored. Closing a non-live tab leaves the session
// running.
void HomeScreen::closeTab(int index)
{
    if (index < 0 || index >= tabs->count() || isDashboardTab(index))
        return;
    // Whether the tab is live must be known before removeTab, which changes indexes.
    const bool wasLive = index == liveTabIndex();
    tabs->removeTab(index);
    if (wasLive && sessionActive) {
        sessionActive = false;
        sessionConnected = false;
        // The main window turns this signal into a controller disconnect.
        Q_EMIT sessionDisconnectRequested();
    }
    // With no tab left or none selected, resetTabs rebuilds the dashboard tab; updatePage then
    // picks the page for whichever tab is now selected.
    if (tabs->count() > 0 && tabs->currentIndex() >= 0)
        refreshTabButtons();
    else
        resetTabs();
    updatePage();
}

void HomeScreen::resetTabs()
{
    // Removes session tabs from the back so that removals do not shift indexes the loop has yet to
    // visit.
    for (int index = tabs->count() - 1; index >= 0; --index) {
        if (!isDashboardTab(index))
            tabs->removeTab(index);
    }
    // Only dashboard tabs can remain here, so index 0 is a dashboard tab; if none remained, one is
    // created.
    if (tabs->count() == 0)
        tabs->setTabData(tabs->addTab(QStringLiteral("Dashboard")), dashboardData);
    else
        tabs->setCurrentIndex(0);
    refreshTabButtons();
}

void HomeScreen::openNewSessionTab()
{
    tabs->setCurrentIndex(addSessionTab(QStringLiteral("New Session")));
    // The session window is shared by every session tab, so it is reset to an idle "New Session"
    // state only when no session is active; otherwise only the address field gets the focus.
    if (sessionActive) {
        // The live session stays as it is in its own tab; this one offers
        // the address field (updatePage shows the dashboard for it).
        connectBar->focusInput();
        connectBar->input()->selectAll();
        return;
    }
    sessionWindow->clearRemoteFrame();
    sessionWindow->setTargetStage(RemoteSurfaceWidget::TargetStage::Idle);
    sessionWindow->setPeerName(QStringLiteral("New Session"));
    sessionWindow->setStatusMessage(QStringLiteral("Enter a remote address to connect"));
    sessionWindow->setRemoteControlEnabled(false);
    setStatusText(QStringLiteral("Enter a remote address to start a new session."));
    connectBar->focusInput();
    connectBar->input()->selectAll();
}

void HomeScreen::updatePage()
{
    const int current = tabs->currentIndex();
    const bool sessionTab = current >= 0 && !isDashboardTab(current);
    // While a session is live, only its own tab shows it.
    const bool showsSession = sessionTab && (!sessionActive || hostSession || current == liveTabIndex());
    mainStack->setCurrentWidget(showsSession ? sessionPage : dashboardPage);
    updateChrome();
}

void HomeScreen::updateChrome()
{
    // Immersive only when the session page is shown and the top window is full screen: the title
    // bar is hidden and the margins are dropped.
    const bool immersive = mainStack->currentWidget() == sessionPage && window()->isFullScreen();
    titleBar->setVisible(!immersive);
    if (immersive)
        sessionPage->layout()->setContentsMargins(0, 0, 0, 0);
    else
        sessionPage->layout()->setContentsMargins(6, 0, 6, 6);
}

void HomeScreen::beginOutgoingSession(const QString &target)
{
    const QString trimmed = target.trimmed();
    // A blank target starts nothing.
    if (trimmed.isEmpty())
        return;
    // The flags are set before ensureSessionTab and updatePage so the new tab is marked live and
    // its page is chosen from the new state.
    sessionActive = true;
    sessionConnected = false;
    hostSession = false;
    ensureSessionTab(trimmed);
    connectBar->input()->setText(trimmed);
    sessionWindow->clearRemoteFrame();
    sessionWindow->setPeerName(trimmed);
    sessionWindow->setTargetStage(RemoteSurfaceWidget::TargetStage::Waiting);
    sessionWindow->setStatusMessage(QStringLiteral("Waiting for approval"));
    sessionWindow->setRemoteControlEnabled(false);
    updatePage();
    // Called last: with sessionConnected false, setStatusText also writes the session window
    // message and keeps sessionConnected false.
    setStatusText(QStringLiteral("Waiting for approval"));
}

void HomeScreen::prepareHostSession()
{
    // The flags are set before setStatusText so its guard leaves the shared session window alone,
    // because the host side uses a separate window; tabs and page are not touched.
    sessionActive = true;
    sessionConnected = true;
    hostSession = true;
    setStatusText(QStringLiteral("Connected"));
}

void HomeScreen::activateViewerSession(const QString &peerName)
{
    // A blank peer name is shown as "Remote Device"; the selected session tab, normally the one
    // beginOutgoingSession marked, is renamed to it.
    const QString name = peerName.trimmed().isEmpty() ? QStringLiteral("Remote Device") : peerName.trimmed();
    sessionActive = true;
    sessionConnected = true;
    ensureSessionTab(name);
    sessionWindow->setPeerName(name);
    sessionWindow->setTargetStage(RemoteSurfaceWidget::TargetStage::Connected);
    sessionWindow->setStatusMessage(QStringLiteral("Connected"));
    updatePage();
}

void HomeScreen::setSessionSecurity(const QString &sessionCode, const QString &peerFingerprint)
{
    sessionWindow->setSessionSecurity(sessionCode, peerFingerprint);
}

void HomeScreen::showRemoteFrame(const QImage &image)
{
    sessionWindow->setRemoteFrame(image);
}

void HomeScreen::setRemoteControlAllowed(bool allowed)
{
    sessionWindow->setRemoteControlEnabled(allowed);
    // Control is shown as paused exactly when it is not allowed.
    sessionWindow->setPausedState(!allowed);
}

void HomeScreen::setLinkLost(bool lost)
{
    sessionWindow->setReconnecting(lost);
}

// The flags are cleared first so that updatePage and the session window reset see no live session.
void HomeScreen::endSession()
{
    sessionActive = false;
    sessionConnected = false;
    hostSession = false;
    mainStack->setCurrentWidget(dashboardPage);
    // Leaves only the dashboard tab selected, so the final updatePage keeps the dashboard and
    // restores the title bar if full screen had hidden it.
    resetTabs();
    sessionWindow->clearRemoteFrame();
    sessionWindow->setPeerName(QStringLiteral("Remote Device"));
    sessionWindow->setTargetStage(RemoteSurfaceWidget::TargetStage::Idle);
    sessionWindow->setReconnecting(false);
    // The pause is cleared only when it is set.
    if (sessionWindow->isControlPaused())
        sessionWindow->setPausedState(false);
    sessionWindow->setStatusMessage(QStringLiteral("Disconnected"));
    sessionWindow->setRemoteControlEnabled(false);
    updatePage();
}

} // namespace mirel::ui
