#pragma once

#include "core/frameencoder.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace mirel::core {

// The host's side of a session: the minutes its user approved (with an
// extension offered in the last one), the capture pace and the encoder that
// the viewer's quality choice sets.
class HostSession : public QObject {
    Q_OBJECT
public:
    explicit HostSession(QObject *parent = nullptr);

    // The length of one approval minute; only tests shorten it.
    void setApprovalMinuteMs(int milliseconds);
    void startApproval(qint32 minutes);
    // More minutes, only in the last minute of a running approval.
    bool extendApproval(qint32 minutes);
    qint64 approvalMsLeft() const;

    // Normalised; anything unknown runs as "Auto".
    void applyQualityMode(const QString &mode);
    QString qualityMode() const;

    // captureDue is signalled at the quality's pace from here on.
    void startCapture();
    EncodedFrame encode(capture::CapturedFrame frame, const QString &sessionId);
    EncodedFrame encode(const QImage &image, const QString &sessionId);

    // Clock and capture stop, the encoder forgets the last frame, the pace
    // goes back to "Auto".
    void endSession();

Q_SIGNALS:
    // Every second of a running approval.
    void approvalTimeChanged(int secondsLeft, bool extensionOffered);
    void approvalExpired();
    void captureDue();

private:
    void publishApprovalTime();
    void restartExpiry();

    QDeadlineTimer approvalClock;
    QTimer approvalExpiryTimer;
    QTimer approvalTicker;
    int approvalMinuteMs = 60000;
    QTimer captureTimer;
    FrameEncoder encoder;
    QString activeQualityMode;
};

} // namespace mirel::core
