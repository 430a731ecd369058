#pragma once

#include <QObject>
#include <QString>

namespace mirel::network {

// Negotiation of a peer-to-peer media path for a session.
class IWebRtcSession {
public:
    virtual ~IWebRtcSession() = default;
    virtual bool createOffer(const QString &sessionId) = 0;
    virtual bool applyRemoteDescription(const QString &type) = 0;
    virtual bool addIceCandidate(const QString &candidate) = 0;
    virtual void close() = 0;
};

} // namespace mirel::network

Q_DECLARE_INTERFACE(mirel::network::IWebRtcSession, "IWebRtcSession")
