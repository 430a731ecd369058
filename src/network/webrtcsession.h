#pragma once

#include "network/iwebrtcsession.h"

#include <QMetaType>
#include <QObject>
#include <QString>

namespace mirel::network {

// Placeholder negotiation: a fixed offer and state changes, no media. Screen
// and input travel over the signaling link until a real media path exists.
class WebRtcSession : public QObject, public IWebRtcSession {
    Q_OBJECT
    Q_INTERFACES(mirel::network::IWebRtcSession)
public:
    explicit WebRtcSession(QObject *parent = nullptr);

    bool createOffer(const QString &sessionId) override;
    bool applyRemoteDescription(const QString &type) override;
    bool addIceCandidate(const QString &candidate) override;
    void close() override;

    QString sessionId() const;
    // One of "idle", "offering", "negotiating", "connected", "closed".
    QString state() const;

Q_SIGNALS:
    void stateChanged(const QString &state);
    void localDescriptionReady(const QString &type, const QString &sdp);
    void localIceCandidateReady(const QString &candidate);

private:
    void moveTo(const QString &newState);

    QString currentSessionId;
    QString currentState = QStringLiteral("idle");
};

} // namespace mirel::network

Q_DECLARE_METATYPE(mirel::network::WebRtcSession)
