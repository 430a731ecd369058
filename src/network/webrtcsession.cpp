/*
 * Walks a string state through idle, offering, negotiating, connected and closed, emitting
 * stateChanged on each move, without negotiating any media. createOffer stores the session ID and
 * emits a fixed local description; each method reports success.
 */
#include "network/webrtcsession.h"

#include "protocol/wiremembers.h"
#include "storage/clientlog.h"

namespace mirel::network {

namespace {

void registerWebRtcSessionType()
{
    qRegisterMetaType<WebRtcSession>("mirel::network::WebRtcSession");
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerWebRtcSessionType)

WebRtcSession::WebRtcSession(QObject *parent) : QObject(parent) {}

bool WebRtcSession::createOffer(const QString &sessionId)
{
    currentSessionId = sessionId;
    moveTo(QStringLiteral("offering"));
    Q_EMIT localDescriptionReady(QStringLiteral("offer"),
                                 QStringLiteral("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=CorvanePlaceholder\r\n"));
    ClientLog::info(QStringLiteral("webrtc"), QStringLiteral("Created placeholder WebRTC offer."),
                    {{protocol::member::sessionId, sessionId}});
    return true;
}

bool WebRtcSession::applyRemoteDescription(const QString &type)
{
    // Only exactly "answer" leads to connected; an offer or any other type moves to negotiating,
    // where the state stays until an answer arrives.
    moveTo(type == QStringLiteral("answer") ? QStringLiteral("connected") : QStringLiteral("negotiating"));
    return true;
}

bool WebRtcSession::addIceCandidate(const QString &candidate)
{
    Q_EMIT localIceCandidateReady(candidate);
    return true;
}

void WebRtcSession::close()
{
    moveTo(QStringLiteral("closed"));
}

QString WebRtcSession::sessionId() const
{
    return currentSessionId;
}

QString WebRtcSession::state() const
{
    return currentState;
}

void WebRtcSession::moveTo(const QString &newState)
{
    // The signal fires even when the state does not change, so calling close twice emits "closed"
    // twice.
    currentState = newState;
    Q_EMIT stateChanged(newState);
}

} // namespace mirel::network
