#pragma once

#include "core/remoteframecomposer.h"

#include <QImage>
#include <QJsonObject>
#include <QString>

namespace mirel::core {

// The viewer's side of a session: the picture composed from the host's
// frames and the quality this viewer asks the host for. The choice outlives
// a session; the picture does not.
class ViewerSession {
public:
    // False when the frame was dropped (see RemoteFrameComposer::apply);
    // the picture inside the payload, or beside it as it came sealed.
    bool applyFrame(const QJsonObject &payload);
    bool applyFrame(const QJsonObject &payload, const QByteArray &picture);
    const QImage &image() const;

    QString preferredQualityMode() const;
    // Normalised; anything unknown asks for "Auto".
    void setPreferredQualityMode(const QString &mode);
    // The "quality_mode_update" payload that asks the host for the choice.
    QJsonObject qualityUpdatePayload(const QString &sessionId) const;

    // The session ended: its picture goes.
    void endSession();

private:
    RemoteFrameComposer composer;
    QString preferredMode = QStringLiteral("Auto");
};

} // namespace mirel::core
