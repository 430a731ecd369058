/*
 * Implements the remote surface. Setters store state and call update(), and paintEvent layers the
 * painting helpers over the frame scaled to fit. Local mouse, wheel and key events become
 * InputEvents emitted through inputEventGenerated. Pointer events must pass controlledPosition,
 * which needs control on, input not paused and a frame, and are then normalised against the
 * rectangle last painted. emitEvent stamps each event with a rising sequence number and the UTC
 * time and records which keys and buttons are down in held, so that pausing can send their
 * releases.
 */
#include "ui/session/remotesurfacewidget.h"

#include "input/localkeycodes.h"
#include "input/windowskeymap.h"
#include "ui/session/remotesurfacepainting.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

namespace mirel::ui {

namespace {

// Buttons other than left, right and middle map to None, and their events are still sent.
input::MouseButton remoteButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return input::MouseButton::Left;
    case Qt::RightButton:
        return input::MouseButton::Right;
    case Qt::MiddleButton:
        return input::MouseButton::Middle;
    default:
        return input::MouseButton::None;
    }
}

} // namespace

RemoteSurfaceWidget::RemoteSurfaceWidget(QWidget *parent)
    : QWidget(parent)
{
    // StrongFocus lets a click or Tab give this widget the keyboard. Mouse tracking delivers moves
    // with no button held, which the remote pointer needs. The widget is marked opaque because
    // paintEvent always covers it with the background first.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RemoteSurfaceWidget::setFrame(const QImage &image)
{
    frame = image;
    update();
}

void RemoteSurfaceWidget::clearFrame()
{
    frame = QImage();
    update();
}

void RemoteSurfaceWidget::setStatusLine(const QString &text)
{
    statusLine = text.trimmed();
    update();
}

void RemoteSurfaceWidget::setTargetName(const QString &text)
{
    targetName = text.trimmed();
    update();
}

void RemoteSurfaceWidget::setControlEnabled(bool enabled)
{
    controlEnabled = enabled;
    setCursor(Qt::ArrowCursor);
    // Unlike setInputPaused, this sends no releases and only forgets held. Clearing hasPointer
    // hides the pointer marker.
    if (!enabled) {
        // The host lets go of everything itself when control ends.
        held.clear();
        releaseKeyboard();
        hasPointer = false;
        update();
    }
}

void RemoteSurfaceWidget::setInputPaused(bool paused)
{
    // Releases are sent only on the change from running to paused, never on a repeated call.
    if (paused == inputPaused)
        return;
    if (paused) {
        // Every key and button still down gets a release event before the paused flag is set.
        releaseHeld();
        releaseKeyboard();
    }
    inputPaused = paused;
    update();
}

void RemoteSurfaceWidget::setReconnecting(bool lost)
{
    if (lost == reconnecting)
        return;
    reconnecting = lost;
    update();
}

void RemoteSurfaceWidget::setTargetStage(TargetStage stage)
{
    targetStage = stage;
    update();
}

QRect RemoteSurfaceWidget::targetRect() const
{
    // With no frame the whole widget is the target. Otherwise the frame is fitted and centred: a
    // 1920x1080 frame in a 1000x800 widget scales to 1000x562 at (0, 119).
    if (frame.isNull())
        return rect();
    const QSize scaled = frame.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
}

std::optional<QPointF> RemoteSurfaceWidget::mapToRemote(const QPointF &position) const
{
    // The rectangle from the last paint is used, so a click maps to where the frame was actually
    // seen. targetRect() serves only before the first frame paint.
    const QRect target = lastTargetRect.isValid() ? lastTargetRect : targetRect();
    // Targets of 0 or 1 pixel and positions in the letterbox bars map to nothing.
    if (target.width() <= 1 || target.height() <= 1 || !target.contains(position.toPoint()))
        return std::nullopt;
    // Width and height count pixels, so the last column lands just below 1.
    const double x = (position.x() - target.left()) / target.width();
    // With a target whose top is 119 and height 562, a click at y = 400 gives (400 - 119) / 562 ≈
    // 0.5.
    const double y = (position.y() - target.top()) / target.height();
    return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

void RemoteSurfaceWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The background is painted on every paint because the widget is declared opaque.
    paintSurfaceBackground(painter, rect());
    if (frame.isNull()) {
        paintPlaceholderCard(painter, rect(), statusLine, targetLine());
        if (reconnecting)
            paintReconnectingNotice(painter, rect());
        return;
    }
    const QRect target = targetRect();
    // Kept for mapToRemote, so input is mapped against what is on screen.
    lastTargetRect = target;
    painter.drawImage(target, frame);
    // The pointer marker appears only while controlling and after at least one pointer event has
    // been sent.
    if (controlEnabled && hasPointer)
        paintRemotePointer(painter, target, QPointF(pointerX, pointerY));
    if (!controlEnabled)
        paintViewOnlyOverlay(painter, target);
    else if (inputPaused)
        paintInputPausedOverlay(painter, target);
    // The reconnecting notice is drawn last so it covers the frame and every other overlay.
    if (reconnecting)
        paintReconnectingNotice(painter, target);
}

QString RemoteSurfaceWidget::targetLine() const
{
    // The result is empty with no target name, and in the Idle stage.
    if (targetName.isEmpty())
        return {};
    switch (targetStage) {
    case TargetStage::Waiting:
        return QStringLiteral("Waiting for %1").arg(targetName);
    case TargetStage::Connected:
        return QStringLiteral("Connected to %1").arg(targetName);
    case TargetStage::Idle:
        break;
    }
    return {};
}

void RemoteSurfaceWidget::mouseMoveEvent(QMouseEvent *event)
{
    // A move that maps to no position is accepted but sends nothing.
    if (const auto remote = controlledPosition(event->position()))
        emitPointerEvent(input::InputEventType::MouseMove, *remote);
    event->accept();
}

void RemoteSurfaceWidget::mousePressEvent(QMouseEvent *event)
{
    // The keyboard is grabbed only when keys can actually be sent. focusOutEvent lets it go again.
    setFocus(Qt::MouseFocusReason);
    if (controlEnabled && !inputPaused)
        grabKeyboard();
    if (const auto remote = controlledPosition(event->position()))
        emitPointerEvent(input::InputEventType::MouseButton, *remote, remoteButton(event->button()), true);
    event->accept();
}

void RemoteSurfaceWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (const auto remote = controlledPosition(event->position()))
        emitPointerEvent(input::InputEventType::MouseButton, *remote, remoteButton(event->button()), false);
    event->accept();
}

void RemoteSurfaceWidget::wheelEvent(QWheelEvent *event)
{
    const auto remote = controlledPosition(event->position());
    // An ignored wheel event goes on to the parent widget.
    if (!remote) {
        event->ignore();
        return;
    }
    emitPointerEvent(input::InputEventType::MouseWheel, *remote, input::MouseButton::None, false,
                     event->angleDelta().y());
    event->accept();
}

void RemoteSurfaceWidget::keyPressEvent(QKeyEvent *event)
{
    // Keys are accepted only when sent, so the rest propagate to the parent and its shortcuts.
    event->setAccepted(emitKeyEvent(event, true));
}

void RemoteSurfaceWidget::keyReleaseEvent(QKeyEvent *event)
{
    event->setAccepted(emitKeyEvent(event, false));
}

void RemoteSurfaceWidget::focusOutEvent(QFocusEvent *event)
{
    // Ending the grab on focus loss lets other windows receive keys again.
    releaseKeyboard();
    QWidget::focusOutEvent(event);
}

bool RemoteSurfaceWidget::focusNextPrevChild(bool next)
{
    // Under control Tab belongs to the remote desktop, not to local focus navigation.
    return controlEnabled ? false : QWidget::focusNextPrevChild(next);
}

std::optional<QPointF> RemoteSurfaceWidget::controlledPosition(const QPointF &position) const
{
    if (!controlEnabled || inputPaused || frame.isNull())
        return std::nullopt;
    return mapToRemote(position);
}

void RemoteSurfaceWidget::rememberPointer(const QPointF &remote)
{
    // The pointer is kept for the marker and for the positions of button releases in releaseHeld.
    pointerX = remote.x();
    pointerY = remote.y();
    hasPointer = true;
    update();
}

void RemoteSurfaceWidget::emitPointerEvent(input::InputEventType type, const QPointF &remote,
                                           input::MouseButton button, bool pressed, qint32 wheelDelta)
{
    rememberPointer(remote);
    input::InputEvent event;
    event.type = type;
    event.x = remote.x();
    event.y = remote.y();
    event.button = button;
    event.pressed = pressed;
    event.wheelDelta = wheelDelta;
    emitEvent(event);
}

bool RemoteSurfaceWidget::emitKeyEvent(const QKeyEvent *keyEvent, bool pressed)
{
    // Auto-repeat presses and releases are dropped, so each physical key sends one down and one
    // up.
    if (!controlEnabled || inputPaused || keyEvent->isAutoRepeat())
        return false;
    // The host injects Windows codes, so the local key is translated to them; a key
    // the table does not know goes out under its own key code as the toolkit names it.
    const input::WindowsKeyCodes codes = input::LocalKeyCodes::of(
        keyEvent->key(), keyEvent->modifiers(), keyEvent->nativeScanCode(), keyEvent->nativeVirtualKey());
    input::InputEvent event;
    event.type = input::InputEventType::Key;
    event.keyCode = codes.isValid() ? codes.virtualKey : keyEvent->key();
    event.scanCode = codes.scanCode;
    // A scan code of 256 or more, or a virtual key that isExtendedKey lists, sets the extended
    // flag.
    event.extendedKey = event.scanCode >= 256 || input::isExtendedKey(event.keyCode);
    event.pressed = pressed;
    emitEvent(event);
    return true;
}

void RemoteSurfaceWidget::emitEvent(input::InputEvent event)
{
    // The counter is incremented before use, so the first event carries 1. The synthetic releases
    // from releaseHeld are numbered too.
    event.sequence = ++sequence;
    event.timestamp = QDateTime::currentDateTimeUtc();
    // held is updated before the signal, so it already reflects the event while listeners run.
    trackHeld(event);
    Q_EMIT inputEventGenerated(event);
}

void RemoteSurfaceWidget::trackHeld(const input::InputEvent &event)
{
    const bool isKey = event.type == input::InputEventType::Key;
    if (!isKey && event.type != input::InputEventType::MouseButton)
        return;
    // Keys match on keyCode and buttons on button. An earlier entry is removed first, so a
    // repeated press is held only once and a release clears it.
    const auto same = [&event, isKey](const input::InputEvent &down) {
        return down.type == event.type && (isKey ? down.keyCode == event.keyCode : down.button == event.button);
    };
    held.erase(std::remove_if(held.begin(), held.end(), same), held.end());
    // Pressing Left and then A gives held [Left, A]; releasing Left leaves [A].
    if (event.pressed)
        held.append(event);
}

void RemoteSurfaceWidget::releaseHeld()
{
    // held is emptied before emitting, because emitEvent calls trackHeld, which erases from held.
    // The releases are not pressed, so none is added back.
    const QList<input::InputEvent> down = std::exchange(held, {});
    for (input::InputEvent release : down) {
        release.pressed = false;
        if (release.type == input::InputEventType::MouseButton) {
            // Button releases go out at the last known pointer position, not at the spot of the
            // original press.
            release.x = pointerX;
            release.y = pointerY;
        }
        emitEvent(release);
    }
}

} // namespace mirel::ui
