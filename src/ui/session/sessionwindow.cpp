/*
 * Builds and drives the session window that serves both host and viewer modes. The constructor
 * lays out the identity panel, surface shell and assistant panel and forwards the surface's input
 * events as inputEventRequested. Setters called from outside update labels, the surface and an
 * activity list. applySessionMode switches between a compact stay-on-top host window without the
 * surface and a large viewer window with the surface and toolbar. restyle then repolishes, so
 * stylesheet rules keyed on the sessionMode property apply. In host mode, rows that appear later
 * make the window taller through fitHostHeight.
 */
#include "ui/session/sessionwindow.h"

#include "input/windowskeymap.h"
#include "ui/style/corvaneiconbutton.h"
#include "ui/style/peertextlabel.h"
#include "ui/session/remotesurfacewidget.h"
#include "ui/session/sessionwindowstylesheet.h"
#include "ui/style/styledlabel.h"

#include <QDateTime>
#include <QLabel>
#include <QStyle>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace mirel::ui {

namespace {

// Virtual-key codes for Alt and Tab in the host's Windows numbering, used by switchApp.
constexpr int windowsAltKey = 18;
constexpr int windowsTabKey = 9;

QString displayName(const QString &name)
{
    const QString cleaned = cleanPeerText(name);
    // A name that is empty after cleaning shows as "Remote Device".
    return cleaned.isEmpty() ? QStringLiteral("Remote Device") : cleaned;
}

// "9:58", or "1:02:03" from an hour on.
QString clockText(int seconds)
{
    // For 3723 seconds: 1 hour, 2 minutes and 3 seconds give "1:02:03"; 598 gives "9:58".
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 % 60;
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest);
    return QStringLiteral("%1:%2").arg(minutes).arg(rest);
}

// The set-1 scan code of a virtual key, as the host's keyboard would report it.
qint32 scanCodeOfVirtualKey(int virtualKey)
{
    const input::KeyDefinition *key = input::keyForWindowsCodes(virtualKey, 0, false);
    // 0 when the key table has no entry for the virtual key.
    return key ? key->scanCode : 0;
}

} // namespace

SessionWindow::SessionWindow(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Corvane Session"));
    resize(1180, 760);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("sessionShell"));
    setProperty("sessionMode", QStringLiteral("viewer"));
    setStyleSheet(sessionWindowStyleSheet());
    // The timer fires once, 1400 ms after each start, and calls autoHideControls.
    autoHideTimer.setSingleShot(true);
    autoHideTimer.setInterval(1400);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(0);
    centralWidget = new QWidget(this);
    root->addWidget(centralWidget, 1);
    auto *columns = new QHBoxLayout(centralWidget);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(12);
    // The side panels take only their size hints (stretch 0), and the surface shell gets the rest
    // of the width.
    columns->addWidget(buildIdentityPanel(), 0);
    columns->addWidget(buildSurfaceShell(), 1);
    columns->addWidget(buildAssistantPanel(), 0);
    buildToolbar();
    buildQualityMenu();

    // Signal-to-signal forwarding: every surface event leaves the window unchanged.
    connect(surface, &RemoteSurfaceWidget::inputEventGenerated, this, &SessionWindow::inputEventRequested);
    auto *switchAppShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Tab")), this);
    // WindowShortcut fires only while this window is active. Ctrl+Alt+Tab becomes Alt+Tab on the
    // remote side.
    switchAppShortcut->setContext(Qt::WindowShortcut);
    connect(switchAppShortcut, &QShortcut::activated, this, &SessionWindow::switchApp);
    connect(&autoHideTimer, &QTimer::timeout, this, &SessionWindow::autoHideControls);

    for (QWidget *widget : {static_cast<QWidget *>(this), centralWidget, static_cast<QWidget *>(surfaceShell),
                            static_cast<QWidget *>(surface), static_cast<QWidget *>(toolbar)}) {
        // Mouse tracking on each widget delivers hover moves, and this window filters their
        // events.
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
    }
    moveHandle->installEventFilter(this);

    surface->setStatusLine(QStringLiteral("Waiting for the approved remote desktop stream."));
    surface->setTargetName(QStringLiteral("Remote Device"));
    addActivity(QStringLiteral("Session request received"));
    updatePinButton();
    updateFullScreenButton();
    // applySessionMode comes last because it uses every panel and the toolbar built above.
    applySessionMode();
}

void SessionWindow::setSessionMode(int newMode)
{
    mode = newMode;
    applySessionMode();
}

void SessionWindow::applySessionMode()
{
    const bool host = mode == HostMode;
    setProperty("sessionMode", host ? QStringLiteral("host") : QStringLiteral("viewer"));
    if (host) {
        // One flag change, so the native window is made only once.
        setWindowFlags(windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint);
        surfaceShell->hide();
        identityPanel->setMinimumWidth(256);
        identityPanel->setMaximumWidth(286);
        identityPanel->show();
        assistantPanel->setMinimumWidth(340);
        assistantPanel->setMaximumWidth(388);
        assistantPanel->show();
        // The wrapped texts of the identity panel need more than 446 px at this width.
        resize(760, std::max(446, heightForWidth(760)));
        toolbar->hide();
        autoHideTimer.stop();
        show();
    } else {
        // Viewer mode clears both flags, goes back to 1180x760 and shows the surface shell in
        // place of the side panels.
        setWindowFlags(windowFlags() & ~(Qt::Window | Qt::WindowStaysOnTopHint));
        resize(1180, 760);
        surfaceShell->show();
        identityPanel->hide();
        assistantPanel->setMinimumWidth(318);
        assistantPanel->setMaximumWidth(352);
        assistantPanel->hide();
        // Toolbar visibility is restored from keepControlsVisible, then the toolbar is placed over
        // the resized window.
        applyControlsVisible(keepControlsVisible);
        placeToolbar();
        updateGeometry();
    }
    // The sessionMode property changed above, so the stylesheet needs a repolish.
    restyle();
}

void SessionWindow::restyle()
{
    // Property selectors only take effect when every widget is polished again.
    QList<QWidget *> widgets = findChildren<QWidget *>();
    // The window itself is added too, since findChildren returns only its descendants.
    widgets.prepend(this);
    for (QWidget *widget : widgets) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
    update();
}

void SessionWindow::setPeerName(const QString &name)
{
    const QString display = displayName(name);
    surface->setTargetName(display);
    peerHeadline->setPeerText(display);
    // In host mode the caption is shown. The viewer hides it and puts the name in the toolbar
    // tooltip.
    if (mode == HostMode) {
        captionLabel->setText(QStringLiteral("%1 is connected to your device").arg(display));
        captionLabel->show();
        peerSub->setText(QStringLiteral("Connected session remains visible and can be disconnected instantly."));
    } else {
        captionLabel->setText(QStringLiteral("Connected to %1").arg(display));
        captionLabel->hide();
        toolbar->setToolTip(plainTextToolTip(QStringLiteral("Connected to %1").arg(display)));
        peerSub->setText(QStringLiteral("Support controls stay visible while the remote desktop is open."));
    }
}

void SessionWindow::setStatusMessage(const QString &text)
{
    statusPill->setText(text);
    surface->setStatusLine(text);
    // The pill, the surface and the activity log get the same text. addActivity drops it if it
    // repeats the last entry.
    addActivity(text);
}

void SessionWindow::setApprovalTime(int secondsLeft, bool extensionOffered)
{
    // Negative values show as 0:00; 598 seconds shows "Time left 9:58".
    approvalTimeLabel->setText(QStringLiteral("Time left %1").arg(clockText(std::max(0, secondsLeft))));
    // Only a row that appears or goes can need other room; the ticking text cannot.
    const bool rowsChanged = approvalTimeLabel->isVisibleTo(this) != (mode == HostMode)
                             || extendButton->isVisibleTo(this) != (mode == HostMode && extensionOffered);
    approvalTimeLabel->setVisible(mode == HostMode);
    extendButton->setVisible(mode == HostMode && extensionOffered);
    if (rowsChanged)
        fitHostHeight();
}

void SessionWindow::clearApprovalTime()
{
    // Hiding the rows does not shrink the window, since fitHostHeight only grows it.
    approvalTimeLabel->hide();
    extendButton->hide();
}

// Rows that come and go in the identity panel get their room from a taller
// window rather than from squeezed controls.
void SessionWindow::fitHostHeight()
{
    if (mode != HostMode)
        return;
    // Activating the layout first makes the size hints count rows that were just shown.
    layout()->activate();
    const int wanted = std::max(heightForWidth(width()), minimumSizeHint().height());
    // The window only grows here, never shrinks.
    if (wanted > height())
        resize(width(), wanted);
}

void SessionWindow::noteRemoteInputBlocked()
{
    addActivity(QStringLiteral("Remote input to Corvane's own windows was blocked."));
}

void SessionWindow::setRemoteControlEnabled(bool enabled)
{
    surface->setControlEnabled(enabled);
    // The hint replaces the surface's status line only when no status text has been set.
    if (!enabled && statusPill->text().trimmed().isEmpty())
        surface->setStatusLine(QStringLiteral("Approval may be required before keyboard and mouse control can begin."));
    addActivity(enabled ? QStringLiteral("Remote control enabled") : QStringLiteral("View-only mode active"));
}

void SessionWindow::setPausedState(bool paused)
{
    controlPaused = paused;
    const QString text = paused ? QStringLiteral("Resume Control") : QStringLiteral("Pause Control");
    // Both pause controls share one tooltip and accessible name.
    for (CorvaneIconButton *button : {pauseButton, pauseTile}) {
        button->setToolTip(text);
        button->setAccessibleName(text);
    }
    pauseButton->setAccentColor(QColor(paused ? "#caa35a" : "#2f80ff"));
    pauseTileLabel->setText(paused ? QStringLiteral("Resume control") : QStringLiteral("Pause control"));
    // Only in viewer mode is the surface told to pause. In host mode the state is recorded and
    // logged.
    if (mode == ViewerMode)
        surface->setInputPaused(paused);
    addActivity(paused ? QStringLiteral("Remote control paused") : QStringLiteral("Remote control resumed"));
}

void SessionWindow::setReconnecting(bool reconnecting)
{
    surface->setReconnecting(reconnecting);
}

void SessionWindow::setTargetStage(RemoteSurfaceWidget::TargetStage stage)
{
    surface->setTargetStage(stage);
}

void SessionWindow::returnFocusToSurface()
{
    if (mode == ViewerMode && surface->isVisible())
        surface->setFocus(Qt::OtherFocusReason);
}

void SessionWindow::togglePause()
{
    // The state changes first, so the signal carries the new value.
    setPausedState(!controlPaused);
    Q_EMIT pauseControlRequested(controlPaused);
}

void SessionWindow::setRemoteFrame(const QImage &frame)
{
    // Host mode has no surface to show, so frames are dropped.
    if (mode == HostMode)
        return;
    surface->show();
    surface->setFrame(frame);
}

void SessionWindow::clearRemoteFrame()
{
    surface->clearFrame();
}

void SessionWindow::toggleFullScreen()
{
    // The top-level window is used because this widget may sit inside another window.
    QWidget *topLevel = window();
    if (topLevel->isFullScreen())
        topLevel->showNormal();
    else
        topLevel->showFullScreen();
    updateFullScreenButton();
}

void SessionWindow::updateFullScreenButton()
{
    const bool fullScreen = window()->isFullScreen();
    const QString text = fullScreen ? QStringLiteral("Exit Full Screen") : QStringLiteral("Full Screen");
    fullScreenButton->setToolTip(text);
    fullScreenButton->setAccessibleName(text);
    fullScreenButton->setAccentColor(QColor(fullScreen ? "#1f5db8" : "#2f80ff"));
}

void SessionWindow::switchApp()
{
    addActivity(QStringLiteral("Switch app requested"));
    // Alt down, Tab down and up, Alt up: the remote side's application switcher.
    const std::pair<int, bool> sequence[] = {
        {windowsAltKey, true}, {windowsTabKey, true}, {windowsTabKey, false}, {windowsAltKey, false}};
    // All four events share one timestamp. They skip the surface, so they get no sequence number
    // and never enter its held list.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const auto &[virtualKey, pressed] : sequence) {
        input::InputEvent event;
        event.type = input::InputEventType::Key;
        event.keyCode = virtualKey;
        event.scanCode = scanCodeOfVirtualKey(virtualKey);
        event.pressed = pressed;
        event.timestamp = now;
        Q_EMIT inputEventRequested(event);
    }
}

void SessionWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeToolbar();
}

void SessionWindow::addActivity(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Empty text, a repeat of the last entry, and calls made before the list exists are all
    // dropped.
    if (trimmed.isEmpty() || trimmed == lastActivity || !activityList)
        return;
    lastActivity = trimmed;
    // Entries read like "14:05    Remote control enabled".
    activityList->addItem(QStringLiteral("%1    %2").arg(QTime::currentTime().toString(QStringLiteral("hh:mm")), trimmed));
    activityList->scrollToBottom();
}

void SessionWindow::setSessionSecurity(const QString &sessionCode, const QString &peerFingerprint)
{
    QString text = QStringLiteral("This session is not encrypted.");
    if (!sessionCode.isEmpty()) {
        // The code is split after three characters, so "ABC123" shows as "ABC 123".
        text = QStringLiteral("End-to-end encrypted. Session code: %1 %2")
                   .arg(sessionCode.left(3), sessionCode.mid(3));
        if (!peerFingerprint.isEmpty())
            text += QStringLiteral("\nPeer key: %1").arg(peerFingerprint);
    }
    const bool encrypted = !sessionCode.isEmpty();
    for (QLabel *label : {hostSecurityLabel, viewerSecurityLabel}) {
        label->setText(text);
        // The encrypted property drives the stylesheet, so each label is repolished for the rule
        // to apply.
        label->setProperty("encrypted", encrypted);
        label->style()->unpolish(label);
        label->style()->polish(label);
    }
    // Longer text, such as a peer key line, can need more height in host mode.
    if (mode == HostMode)
        fitHostHeight();
    placeToolbar();
}

} // namespace mirel::ui
