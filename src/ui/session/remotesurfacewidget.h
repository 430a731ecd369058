#pragma once

#include "input/inputevent.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

namespace mirel::ui {

// The viewer's picture of the remote desktop. Paints the latest frame scaled to
// fit (or a placeholder card before the first one), marks the remote pointer and
// the view-only state, and turns local mouse, wheel and key input over the frame
// into input events with positions normalised to the frame.
class RemoteSurfaceWidget : public QWidget {
    Q_OBJECT
public:
    explicit RemoteSurfaceWidget(QWidget *parent = nullptr);

    void setFrame(const QImage &image);
    void clearFrame();
    void setStatusLine(const QString &text);
    void setTargetName(const QString &text);
    void setControlEnabled(bool enabled);
    // The viewer's own pause: nothing is sent until it resumes, and what was
    // held down is let go on the host first.
    void setInputPaused(bool paused);
    // The signaling link is down: the picture is old until it is back.
    void setReconnecting(bool reconnecting);
    // What the placeholder says about the target before the first frame.
    enum class TargetStage { Idle, Waiting, Connected };
    void setTargetStage(TargetStage stage);

    const QImage &currentFrame() const { return frame; }
    bool isControlEnabled() const { return controlEnabled; }
    bool isInputPaused() const { return inputPaused; }
    bool isReconnecting() const { return reconnecting; }
    bool hasRemotePointer() const { return hasPointer; }
    QString currentStatusLine() const { return statusLine; }
    QString currentTargetName() const { return targetName; }

    // Where the frame is drawn: the largest aspect-preserving fit, centred.
    QRect targetRect() const;
    // A widget position in frame coordinates (0 to 1), none in the letterbox bars.
    std::optional<QPointF> mapToRemote(const QPointF &position) const;

Q_SIGNALS:
    void inputEventGenerated(mirel::input::InputEvent event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The frame position of a pointer event, when control is on and it lands on the frame.
    std::optional<QPointF> controlledPosition(const QPointF &position) const;
    void rememberPointer(const QPointF &remote);
    void emitPointerEvent(input::InputEventType type, const QPointF &remote,
                          input::MouseButton button = input::MouseButton::None, bool pressed = false,
                          qint32 wheelDelta = 0);
    bool emitKeyEvent(const QKeyEvent *event, bool pressed);
    void emitEvent(input::InputEvent event);
    void trackHeld(const input::InputEvent &event);
    QString targetLine() const;
    void releaseHeld();

    QImage frame;
    bool controlEnabled = false;
    bool inputPaused = false;
    bool reconnecting = false;
    TargetStage targetStage = TargetStage::Idle;
    // Keys and buttons sent down and not yet up.
    QList<input::InputEvent> held;
    QRect lastTargetRect;
    qint64 sequence = 0;
    bool hasPointer = false;
    double pointerX = 0;
    double pointerY = 0;
    QString statusLine;
    QString targetName;
};

} // namespace mirel::ui
