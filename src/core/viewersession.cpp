/*
 * Forwards frames to RemoteFrameComposer and keeps the viewer's normalised quality choice.
 * endSession clears only the composer, so the chosen mode carries into the next session.
 */
#include "core/viewersession.h"

#include "core/qualitymode.h"
#include "protocol/wiremembers.h"

namespace mirel::core {

bool ViewerSession::applyFrame(const QJsonObject &payload)
{
    return composer.apply(payload);
}

bool ViewerSession::applyFrame(const QJsonObject &payload, const QByteArray &picture)
{
    return composer.apply(payload, picture);
}

const QImage &ViewerSession::image() const
{
    return composer.image();
}

QString ViewerSession::preferredQualityMode() const
{
    return preferredMode;
}

void ViewerSession::setPreferredQualityMode(const QString &mode)
{
    // The mode is stored only after normalizeQualityMode, so the payload below always sends a
    // normalised value.
    preferredMode = normalizeQualityMode(mode);
}

QJsonObject ViewerSession::qualityUpdatePayload(const QString &sessionId) const
{
    return {{protocol::member::sessionId, sessionId}, {QStringLiteral("quality_mode"), preferredMode}};
}

void ViewerSession::endSession()
{
    composer.clear();
}

} // namespace mirel::core
