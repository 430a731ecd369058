/*
 * Builds and drives the viewer's floating toolbar: a row of glyph buttons with a security line
 * beneath, placed over the surface shell, plus the quality menu. Whether it shows rests on
 * controlsVisible, keepControlsVisible and autoHideTimer: hovering over the window's parts reveals
 * the bar and restarts the timer, autoHideControls hides it unless pinned or under the pointer,
 * and pinning stops the timer. eventFilter routes the watched widgets' events: presses on
 * moveHandle drive a drag that stores a clamped toolbarPosition, the rest go to handleHover, and
 * shell resizes place the bar again. Every toolbar click queues returnFocusToSurface, so keys go
 * back to the remote desktop.
 */
#include "ui/style/corvaneiconbutton.h"
#include "ui/session/remotesurfacewidget.h"
#include "ui/session/sessionwindow.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace mirel::ui {

namespace {

const char *const blueAccent = "#2f80ff";
const char *const slateAccent = "#324867";
const char *const goldAccent = "#caa35a";

// The buttons show only glyphs, so the text becomes the tooltip and the accessible name, never a
// visible label.
void setButtonText(QAbstractButton *button, const QString &text)
{
    button->setToolTip(text);
    button->setAccessibleName(text);
}

// For example "HD" gives "Video quality: HD".
QString qualityButtonText(const QString &mode)
{
    return QStringLiteral("Video quality: %1").arg(mode);
}

} // namespace

void SessionWindow::buildToolbar()
{
    // A child of the shell but not in its layout, so it floats over the surface and placeToolbar
    // sets its geometry by hand.
    toolbar = new QFrame(surfaceShell);
    toolbar->setObjectName(QStringLiteral("viewerToolbar"));
    auto *column = new QVBoxLayout(toolbar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    // addToolbarButton finds this frame by its object name, so it must be created and named before
    // the first button.
    auto *main = new QFrame(toolbar);
    main->setObjectName(QStringLiteral("viewerToolbarMain"));
    column->addWidget(main);
    auto *row = new QHBoxLayout(main);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(5);

    // Kept for the texts they carry; the row has no room for them.
    captionLabel = new QLabel(QStringLiteral("Remote session controls"), main);
    captionLabel->setObjectName(QStringLiteral("viewerToolbarCaption"));
    captionLabel->setTextFormat(Qt::PlainText);
    captionLabel->hide();
    statusPill = new QLabel(QStringLiteral("Connected"), main);
    statusPill->setObjectName(QStringLiteral("sessionStatePill"));
    statusPill->setTextFormat(Qt::PlainText);
    statusPill->hide();

    // The move, quality and hide buttons are 24 pixels square, the rest 28.
    moveHandle = addToolbarButton(28, QStringLiteral("Move toolbar"), slateAccent, 24);
    moveHandle->setCursor(Qt::SizeAllCursor);
    pinButton = addToolbarButton(5, QStringLiteral("Auto-hide controls"), goldAccent, 28);
    switchAppButton = addToolbarButton(6, QStringLiteral("Switch App"), blueAccent, 28);
    fullScreenButton = addToolbarButton(25, QStringLiteral("Full Screen"), blueAccent, 28);
    pauseButton = addToolbarButton(11, QStringLiteral("Pause Control"), blueAccent, 28);
    fileShareButton = addToolbarButton(10, QStringLiteral("File Share"), blueAccent, 28);
    qualityButton = addToolbarButton(7, qualityButtonText(qualityMode), slateAccent, 24);
    disconnectButton = addToolbarButton(29, QStringLiteral("Disconnect"), "#e45263", 28);
    auto *hideButton = addToolbarButton(26, QStringLiteral("Hide controls"), slateAccent, 24);
    // Collects every icon button made above, so one added through addToolbarButton joins the row
    // and gets the focus rules with no extra code.
    for (CorvaneIconButton *button : main->findChildren<CorvaneIconButton *>()) {
        row->addWidget(button);
        // A click must not take the keys away from the remote desktop.
        button->setFocusPolicy(Qt::NoFocus);
        // Queued, so focus returns only after the click's own slot, such as toggleFullScreen, has
        // run.
        connect(button, &QAbstractButton::clicked, this, &SessionWindow::returnFocusToSurface, Qt::QueuedConnection);
    }

    connect(pinButton, &QAbstractButton::clicked, this, &SessionWindow::togglePin);
    connect(switchAppButton, &QAbstractButton::clicked, this, &SessionWindow::switchApp);
    connect(fullScreenButton, &QAbstractButton::clicked, this, &SessionWindow::toggleFullScreen);
    connect(pauseButton, &QAbstractButton::clicked, this, &SessionWindow::togglePause);
    connect(fileShareButton, &QAbstractButton::clicked, this, &SessionWindow::openFileShareTab);
    connect(qualityButton, &QAbstractButton::clicked, this, &SessionWindow::showQualityMenu);
    connect(disconnectButton, &QAbstractButton::clicked, this, &SessionWindow::disconnectRequested);
    connect(hideButton, &QAbstractButton::clicked, this, &SessionWindow::hideControls);

    // Sits under the button row in the toolbar's column, so it shows and hides with the bar.
    viewerSecurityLabel = new QLabel(toolbar);
    viewerSecurityLabel->setObjectName(QStringLiteral("viewerSecurity"));
    viewerSecurityLabel->setTextFormat(Qt::PlainText);
    viewerSecurityLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(viewerSecurityLabel);

    // Starts hidden; applyControlsVisible shows it in viewer mode. raise keeps it above the
    // surface among the shell's children.
    toolbar->hide();
    toolbar->raise();
}

CorvaneIconButton *SessionWindow::addToolbarButton(int glyph, const QString &text, const char *accent, int size)
{
    // Relies on buildToolbar having created toolbar and its named row frame.
    auto *button = new CorvaneIconButton(glyph, toolbar->findChild<QFrame *>(QStringLiteral("viewerToolbarMain")));
    setButtonText(button, text);
    button->setFilled(true);
    button->setFineGlyph(true);
    button->setAccentColor(QColor(accent));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size, size);
    return button;
}

void SessionWindow::buildQualityMenu()
{
    qualityMenu = new QMenu(this);
    // Focus returns when the menu closes, whether or not an entry was chosen.
    connect(qualityMenu, &QMenu::aboutToHide, this, &SessionWindow::returnFocusToSurface, Qt::QueuedConnection);
    // The initial qualityMode, "Auto", matches the first entry, so that entry starts checked; each
    // lambda holds its own copy of the text.
    for (const QString &text : {QStringLiteral("Auto"), QStringLiteral("FULL HD"), QStringLiteral("HD"),
                                QStringLiteral("HQ")}) {
        QAction *action = qualityMenu->addAction(text);
        action->setCheckable(true);
        action->setChecked(text == qualityMode);
        connect(action, &QAction::triggered, this, [this, text] { chooseQualityMode(text); });
    }
    // Needs qualityButton, so buildToolbar must run before this.
    setButtonText(qualityButton, qualityButtonText(qualityMode));
}

void SessionWindow::chooseQualityMode(const QString &chosen)
{
    // Compared before the assignment, so picking the current mode again counts as no change.
    const bool changed = chosen != qualityMode;
    qualityMode = chosen;
    // Also when nothing changed: triggering the checked entry unchecks it.
    for (QAction *action : qualityMenu->actions())
        action->setChecked(action->text() == qualityMode);
    // Choosing the current mode again logs nothing and emits nothing. Choosing "HD" while on
    // "Auto" sets the tooltip to "Video quality: HD", logs "Video quality set to HD" and emits
    // once.
    if (!changed)
        return;
    setButtonText(qualityButton, qualityButtonText(qualityMode));
    addActivity(QStringLiteral("Video quality set to %1").arg(qualityMode));
    Q_EMIT qualityModeChanged(qualityMode);
}

void SessionWindow::showQualityMenu()
{
    // Opens 6 pixels below the button's lower-left corner, in global coordinates.
    qualityMenu->popup(qualityButton->mapToGlobal(QPoint(0, qualityButton->height() + 6)));
}

QPoint SessionWindow::clampToolbarPosition(QPoint position, QSize size) const
{
    // Keeps 10 pixels from the sides, 8 from the top and 18 from the bottom. std::max keeps each
    // upper bound at or above its lower one, as std::clamp requires, so a bar larger than the
    // shell is pinned at (10, 8). With an 800 by 600 shell and a 400 by 40 bar, maxX is 390 and
    // maxY 542, and (500, -5) becomes (390, 8).
    const int maxX = std::max(10, surfaceShell->width() - size.width() - 10);
    const int maxY = std::max(8, surfaceShell->height() - size.height() - 18);
    return QPoint(std::clamp(position.x(), 10, maxX), std::clamp(position.y(), 8, maxY));
}

void SessionWindow::placeToolbar()
{
    if (mode == HostMode || !toolbar || !surfaceShell)
        return;
    const int minimumWidth = 160;
    // Width is the shell's width less 20, capped at the size hint and never under 160. Shell 800,
    // hint 360 gives 360, centred at x 220. Shell 150 gives 160, and the centred x of -5 is
    // clamped to 10.
    const int width = std::min(std::max(surfaceShell->width() - 20, minimumWidth),
                               std::max(toolbar->sizeHint().width(), minimumWidth));
    const QSize size(width, toolbar->sizeHint().height());
    const QPoint wanted = toolbarPositioned ? toolbarPosition : QPoint((surfaceShell->width() - width) / 2, 8);
    const QPoint position = clampToolbarPosition(wanted, size);
    toolbar->setGeometry(QRect(position, size));
    // Only a dragged position is stored back; while none exists the bar is centred again on each
    // call.
    if (toolbarPositioned)
        toolbarPosition = position;
    toolbar->raise();
}

void SessionWindow::applyControlsVisible(bool visible)
{
    if (mode == HostMode)
        return;
    // controlsVisible records the request, while a pinned bar stays shown even when hiding is
    // asked.
    controlsVisible = visible;
    toolbar->setVisible(visible || keepControlsVisible);
    if (!toolbar->isHidden()) {
        toolbar->raise();
        placeToolbar();
    }
}

void SessionWindow::revealControls()
{
    applyControlsVisible(true);
}

void SessionWindow::restartAutoHide()
{
    // A pinned bar never starts the timer; start restarts a running timer, so each call pushes the
    // hide back by a full interval.
    if (!keepControlsVisible)
        autoHideTimer.start();
}

void SessionWindow::togglePin()
{
    if (mode == HostMode)
        return;
    keepControlsVisible = !keepControlsVisible;
    updatePinButton();
    if (keepControlsVisible) {
        revealControls();
        autoHideTimer.stop();
    } else {
        // Unpinning starts the countdown at once, so the bar hides later even if the pointer does
        // not move.
        autoHideTimer.start();
    }
}

void SessionWindow::updatePinButton()
{
    const bool pinned = keepControlsVisible;
    setButtonText(pinButton, pinned ? QStringLiteral("Keep controls visible") : QStringLiteral("Auto-hide controls"));
    pinButton->setGlyph(pinned ? 4 : 5);
    pinButton->setAccentColor(QColor(pinned ? goldAccent : blueAccent));
}

void SessionWindow::hideControls()
{
    if (mode == HostMode)
        return;
    // An explicit hide also unpins; otherwise keepControlsVisible would keep the bar shown in
    // applyControlsVisible.
    keepControlsVisible = false;
    updatePinButton();
    applyControlsVisible(false);
}

void SessionWindow::autoHideControls()
{
    // A bar under the pointer is left shown; controlsVisible stays false only until the next
    // reveal.
    if (mode != ViewerMode || keepControlsVisible || !toolbar || toolbar->underMouse())
        return;
    controlsVisible = false;
    toolbar->hide();
}

bool SessionWindow::handleToolbarDrag(QEvent *event)
{
    // Only the three mouse kinds below are QMouseEvents: cast after the type is known.
    const auto mouse = [event] { return static_cast<const QMouseEvent *>(event); };
    switch (event->type()) {
    // Returning true consumes the event, so moveHandle does not receive the left press, move or
    // release itself; other buttons pass through.
    case QEvent::MouseButtonPress:
        if (mouse()->button() != Qt::LeftButton)
            return false;
        draggingToolbar = true;
        // The pointer's offset from the bar's top-left, both global: a press at (520, 110) on a
        // bar at (400, 100) stores (120, 10).
        dragOffset = mouse()->globalPosition().toPoint() - toolbar->mapToGlobal(QPoint(0, 0));
        revealControls();
        // The timer is stopped so the bar cannot hide mid-drag; the release restarts it.
        autoHideTimer.stop();
        return true;
    case QEvent::MouseButtonRelease:
        // A release ends only a drag this filter began.
        if (!draggingToolbar)
            return false;
        draggingToolbar = false;
        restartAutoHide();
        return true;
    case QEvent::MouseMove: {
        if (!draggingToolbar)
            return false;
        // Pointer minus the stored offset gives the new top-left, mapped into shell coordinates
        // and then clamped with the bar's current size.
        const QPoint topLeft = surfaceShell->mapFromGlobal(mouse()->globalPosition().toPoint() - dragOffset);
        toolbarPosition = clampToolbarPosition(topLeft, toolbar->size());
        toolbarPositioned = true;
        placeToolbar();
        return true;
    }
    default:
        return false;
    }
}

void SessionWindow::handleHover(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool moved = type == QEvent::Enter || type == QEvent::MouseMove;
    // On the toolbar itself, hovering stops the timer so the bar stays while the pointer is over
    // it; leaving starts the countdown.
    if (watched == toolbar) {
        if (moved) {
            revealControls();
            autoHideTimer.stop();
        } else if (type == QEvent::Leave) {
            restartAutoHide();
        }
        return;
    }
    // Elsewhere, any move reveals the bar and restarts the timer, so the bar hides once the
    // pointer rests; a leave only restarts it.
    if (moved)
        revealControls();
    if (moved || type == QEvent::Leave)
        restartAutoHide();
}

bool SessionWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The filter acts only in viewer mode; host mode has no floating toolbar.
    if (mode == ViewerMode) {
        if (watched == moveHandle) {
            if (handleToolbarDrag(event))
                return true;
        } else if (watched == this || watched == centralWidget || watched == surfaceShell || watched == surface
                   || watched == toolbar) {
            handleHover(watched, event);
        }
        // The shell also changes size when the panels beside it come and go.
        if (watched == surfaceShell && event->type() == QEvent::Resize)
            placeToolbar();
    }
    // Events not consumed above still reach their targets through the base filter.
    return QWidget::eventFilter(watched, event);
}

} // namespace mirel::ui
