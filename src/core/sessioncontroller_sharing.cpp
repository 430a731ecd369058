// Screen sharing: the stream quality chosen by the viewer and applied by the host.
#include "core/sessioncontroller.h"

#include "core/qualitymode.h"
#include "storage/auditlog.h"

namespace mirel::core {

void SessionController::setQualityMode(const QString &mode)
{
    preferredQualityMode = normalizeQualityMode(mode);
    audit->record(QStringLiteral("quality_mode_changed"), {{QStringLiteral("mode"), preferredQualityMode}});
    if (hosting)
        applyQualityMode(preferredQualityMode);
    else
        sendQualityModeUpdate();
}

QString SessionController::appliedQualityMode() const
{
    return activeQualityMode;
}

void SessionController::applyQualityMode(const QString &mode)
{
    activeQualityMode = normalizeQualityMode(mode);
    const QualitySettings settings = qualitySettings(activeQualityMode);
    maxFrameWidth = settings.maxFrameWidth;
    jpegQuality = settings.jpegQuality;
    captureTimer.setInterval(settings.captureIntervalMs);
}

void SessionController::sendQualityModeUpdate()
{
    if (hosting || sessionId.isEmpty() || !signalingConnected)
        return;
    sendSignaling(network::SignalingMessageType::QualityModeUpdate,
                  {{QStringLiteral("session_id"), sessionId}, {QStringLiteral("quality_mode"), preferredQualityMode}});
}

} // namespace mirel::core
