/*
 * Runs the host's approval countdown and paces capture and encoding by quality mode. approvalClock
 * holds the deadline. approvalExpiryTimer fires once when the deadline is reached, and
 * approvalTicker reports the time left every second. applyQualityMode sets the encoder limits and
 * the capture interval together, so the two always match one mode.
 */
#include "core/hostsession.h"

#include "core/qualitymode.h"

#include <QDateTime>

#include <limits>

namespace mirel::core {

namespace {

constexpr int approvalTickMs = 1000;

} // namespace

HostSession::HostSession(QObject *parent)
    : QObject(parent)
{
    approvalExpiryTimer.setSingleShot(true);
    approvalTicker.setInterval(approvalTickMs);
    connect(&approvalExpiryTimer, &QTimer::timeout, this, &HostSession::approvalExpired);
    connect(&approvalTicker, &QTimer::timeout, this, &HostSession::publishApprovalTime);
    connect(&captureTimer, &QTimer::timeout, this, &HostSession::captureDue);
    // Starting in Auto sets encoder limits and a capture interval before any frame is taken.
    applyQualityMode(QStringLiteral("Auto"));
}

void HostSession::setApprovalMinuteMs(int milliseconds)
{
    approvalMinuteMs = qMax(1, milliseconds);
}

void HostSession::startApproval(qint32 minutes)
{
    // Minutes are clamped to at least one, and the product is computed in 64 bits: 10 minutes at
    // 60000 ms gives 600000 ms.
    approvalClock.setRemainingTime(qint64(qMax(1, minutes)) * approvalMinuteMs);
    restartExpiry();
    approvalTicker.start();
    publishApprovalTime();
}

bool HostSession::extendApproval(qint32 minutes)
{
    // The extension is refused unless the expiry timer is running and at most one minute is left.
    // With 90 s left and a 60000 ms minute, it returns false.
    if (!approvalExpiryTimer.isActive() || approvalMsLeft() > approvalMinuteMs)
        return false;
    // The added minutes go onto what remains: 40 s left plus 5 minutes gives 340 s.
    approvalClock.setRemainingTime(approvalMsLeft() + qint64(minutes) * approvalMinuteMs);
    restartExpiry();
    publishApprovalTime();
    return true;
}

qint64 HostSession::approvalMsLeft() const
{
    return qMax<qint64>(0, approvalClock.remainingTime());
}

void HostSession::restartExpiry()
{
    // QTimer takes an int, so very long approvals are capped at the largest int.
    approvalExpiryTimer.start(int(qMin<qint64>(approvalMsLeft(), std::numeric_limits<int>::max())));
}

void HostSession::publishApprovalTime()
{
    const qint64 left = approvalMsLeft();
    // Seconds are rounded up, so 1500 ms shows as 2 and 0 appears only when nothing is left. The
    // offer flag uses the same limit as extendApproval.
    Q_EMIT approvalTimeChanged(int((left + 999) / 1000), left <= approvalMinuteMs);
}

void HostSession::applyQualityMode(const QString &mode)
{
    activeQualityMode = normalizeQualityMode(mode);
    const QualitySettings settings = qualitySettings(activeQualityMode);
    encoder.setLimits(settings.maxFrameWidth, settings.jpegQuality);
    captureTimer.setInterval(settings.captureIntervalMs);
}

QString HostSession::qualityMode() const
{
    return activeQualityMode;
}

void HostSession::startCapture()
{
    // Restarting a running timer would push the next captureDue back, so the timer is started only
    // when idle.
    if (!captureTimer.isActive())
        captureTimer.start();
}

EncodedFrame HostSession::encode(capture::CapturedFrame frame, const QString &sessionId)
{
    return encoder.encode(std::move(frame), sessionId, QDateTime::currentDateTimeUtc());
}

EncodedFrame HostSession::encode(const QImage &image, const QString &sessionId)
{
    return encoder.encode(image, sessionId, QDateTime::currentDateTimeUtc());
}

void HostSession::endSession()
{
    captureTimer.stop();
    approvalExpiryTimer.stop();
    approvalTicker.stop();
    // After reset, the next session's first frame is a full one.
    encoder.reset();
    applyQualityMode(QStringLiteral("Auto"));
}

} // namespace mirel::core
