#pragma once

#include "core/currentsession.h"
#include "core/hostsession.h"
#include "core/incomingrequest.h"
#include "core/knownpeerkeys.h"
#include "core/permissionset.h"
#include "core/recentdevice.h"
#include "core/sessionkeyexchange.h"
#include "core/sessionservices.h"
#include "core/sessionstate.h"
#include "core/viewersession.h"
#include "input/inputevent.h"
#include "network/signalingmessage.h"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace mirel {
class AuditLog;
class ConfigStore;
class DeviceIdentity;
}

namespace mirel::core {

class Account;
class Presence;
class ServerApi;
class SignalingLinkState;
struct ApiReply;

// Drives both sides of a support session and all server-side work. Lives on
// the GUI thread; the user interface reads its accessors, calls its
// operations and listens to its signals. Implemented across several files,
// one per concern.
class SessionController : public QObject {
    Q_OBJECT
public:
    SessionController(ConfigStore *config, DeviceIdentity *identity, AuditLog *audit,
                      QObject *parent = nullptr);
    SessionController(ConfigStore *config, DeviceIdentity *identity, AuditLog *audit,
                      SessionServices services, QObject *parent = nullptr);
    ~SessionController() override;

    bool initialize();

    // Accessors.
    QString deviceId() const;
    QString supportCode() const;
    QString supportCodeExpiryText() const;
    QString statusText() const;
    SessionState state() const;
    QList<RecentDevice> recentDevices() const;
    bool isSignedIn() const;
    QString authEmail() const;
    QString authProvider() const;
    bool googleSignInEnabled() const;
    QString googleClientId() const;
    QStringList googleScopes() const;
    // The quality mode capture runs with now (the host applies the viewer's).
    QString appliedQualityMode() const;
    // Of the running session: whether it is end-to-end encrypted, the
    // six-digit code both users can compare, and the peer's key fingerprint
    // (both empty when it is not encrypted).
    bool sessionEncrypted() const;
    QString sessionCode() const;
    QString peerKeyFingerprint() const;

    // Operations.
    void regenerateSupportCode();
    void refreshAuthProviders();
    void signIn(const QString &email, const QString &password);
    void signUp(const QString &email, const QString &password);
    void completeGoogleSignIn(const QString &email, const QString &token, const QString &refreshToken);
    void signOut();
    void checkForAppUpdate();
    void requestOutgoingConnection(const QString &target);
    void disconnectSession();
    // Both answer the request whose session id the dialog showed; an answer
    // to a request that is no longer pending does nothing.
    void approveIncomingRequest(const QString &requestSessionId, const PermissionSet &permissions,
                                qint32 approvalMinutes);
    void rejectIncomingRequest(const QString &requestSessionId);
    void simulateIncomingRequest();
    // Another approval of the running host session, for extensionMinutes more.
    void extendApproval();
    // Says whether an injected event would land on one of this program's
    // own windows; such events are dropped. Set by the user interface.
    using LocalWindowGuard = std::function<bool(const input::InputEvent &event)>;
    void setLocalWindowGuard(LocalWindowGuard guard);
    // The length of one approval minute; only tests shorten it.
    void setApprovalMinuteMs(int milliseconds);
    // The time between heartbeats; only tests shorten it.
    void setHeartbeatIntervalMs(int milliseconds);
    static constexpr qint32 extensionMinutes = 10;
    void setQualityMode(const QString &mode);
    void sendInputEvent(const input::InputEvent &event);
    void setControlPaused(bool paused);

    QString serverBaseUrl() const;
    QUrl signalingUrl() const;

Q_SIGNALS:
    void deviceIdentityChanged(const QString &deviceId);
    void supportCodeChanged(const QString &code, const QString &expiryText);
    void recentDevicesChanged(const QList<mirel::core::RecentDevice> &devices);
    void stateChanged(mirel::core::SessionState state, const QString &statusText);
    void incomingRequestAvailable(const mirel::core::IncomingRequest &request);
    void outgoingConnectionRequested(const QString &target);
    void hostSessionActivated(const QString &requesterName);
    void viewerSessionActivated(const QString &peerName);
    void remoteFrameUpdated(const QImage &image);
    void remoteControlPermissionChanged(bool allowed);
    void sessionDisconnected();
    void appUpdateAvailable(const QString &latestVersion, const QUrl &exeDownloadUrl, const QUrl &msiDownloadUrl);
    void authStateChanged(bool signedIn, const QString &email, const QString &provider);
    void authProvidersChanged(bool googleEnabled, const QString &googleClientId, const QStringList &scopes);
    void authOperationStarted(const QString &mode);
    void authOperationFinished(bool success, const QString &message);
    // The request a consent dialog shows is gone (withdrawn by the viewer);
    // the dialog closes with the notice.
    void incomingRequestClosed(const QString &requestSessionId, const QString &notice);
    // Every second of an approved host session: the time left and whether
    // the extension may be offered now (the last minute).
    void approvalTimeChanged(int secondsLeft, bool extensionOffered);
    // A remote click or key aimed at one of this program's own windows was
    // dropped; sent once per session.
    void remoteInputBlocked();
    // The signaling link came up (true) or a connected one dropped (false).
    void signalingLinkChanged(bool connected);

private:
    // Adds the authorities of CORVANE_SERVER_CA or "server.ca_file" for a self-hosted server.
    void trustServerAuthorities();
    // Lifecycle.
    void publishState();
    void startServerSync();
    void setState(SessionState newState);
    void announceStatus(const QString &text);
    void onHeartbeatTick();
    void sendHeartbeat();

    // Update check.
    void onVersionAnswer(const ApiReply &reply);

    // Outgoing flow and session end.
    void sendSessionRequest();
    void onSessionRequestReply(const ApiReply &reply, quint64 attempt);
    void withdrawRequest(const QString &requestSessionId, const QString &hostDeviceId);
    void sendWithdrawals();
    void endSessionLocally(const QString &reason);
    QJsonObject sessionEndFields(const QString &endedBy) const;
    void onAcceptRequest(const QJsonObject &payload);
    void onRejectRequest(const QJsonObject &payload);
    void onSessionEnded();
    void resetSession();
    void rememberPeer();

    // Incoming flow.
    void onIncomingRequest(const QJsonObject &payload);
    bool isBusy() const;
    bool isRepeatFromAskingViewer(const IncomingRequest &request) const;
    void refuseUnasked(const IncomingRequest &request, const QString &reason);
    // False when the request was refused for a key that is not the requester's.
    bool checkRequesterKey(IncomingRequest &request, const QJsonObject &payload);
    // Refused: the session was ended for a key that is not the host's.
    enum class HostKey { Kept, Changed, Refused };
    HostKey checkHostKey(const QJsonObject &payload);
    bool answersPendingRequest(const QString &requestSessionId) const;
    void finishRejection(const IncomingRequest &request);
    void forgetPendingRequest();
    void onRequestWithdrawn(QString requestSessionId);

    // End-to-end protection.
    bool allowsUnencryptedSessions() const;
    SessionKeyExchange::Signer deviceSigner() const;
    bool namesThisDevice(const QString &target) const;
    // False when the request was refused for its key offer (or its lack).
    bool checkViewerOffer(IncomingRequest &request, const QJsonObject &payload);
    std::shared_ptr<SessionSecurity> agreeWithViewer(const IncomingRequest &request, QJsonObject *acceptBody);
    // False when the session was ended for the host's key offer (or its lack).
    bool agreeWithHost(const QJsonObject &payload);
    void refuseHostSession(const QString &text);
    // Nothing when the message must not go out or must be dropped.
    std::optional<QJsonObject> protectOutgoing(network::SignalingMessageType type, const QJsonObject &payload,
                                               const QByteArray &attachment);
    std::optional<network::SignalingMessage> openIncoming(const network::SignalingMessage &message);

    // Approval.
    void onApprovalExpired();
    void onAcceptReply(const ApiReply &reply, const IncomingRequest &request, const PermissionSet &permissions,
                       qint32 approvalMinutes, std::shared_ptr<SessionSecurity> security);
    void onRejectReply(const ApiReply &reply, const IncomingRequest &request);

    // Screen sharing.
    void sendQualityModeUpdate();
    void startScreenSharing();
    void captureTick();
    void sendScreenFrame(const QImage &image);
    void sendEncoded(const EncodedFrame &frame);
    void onScreenFrame(const network::SignalingMessage &message);

    // Remote input and control.
    void onInputEvent(const QJsonObject &payload);
    bool wouldOperateLocalWindow(const input::InputEvent &event) const;
    void onPermissionUpdate(const QJsonObject &payload);

    // Signaling link.
    void onSignalingConnected();
    void onSignalingDisconnected();
    void onSignalingError(const QString &errorText);
    void onSignalingMessage(const network::SignalingMessage &message);
    // When a kind of message means something to this device.
    enum class Accepts { Always, InActiveSession, WhileHosting, WhileViewing };
    struct MessageRule {
        Accepts when;
        void (*handle)(SessionController *controller, const network::SignalingMessage &message);
    };
    static const QHash<network::SignalingMessageType, MessageRule> &messageRules();
    bool accepts(Accepts when, const QJsonObject &payload) const;
    void onSessionEndedMessage(const QJsonObject &payload);
    // The attachment is a frame's picture (see SessionSecurity).
    void sendSignaling(network::SignalingMessageType type, const QJsonObject &payload,
                       const QByteArray &attachment = {});
    bool isForActiveSession(const QJsonObject &payload) const;
    bool isAnswerToOwnRequest(const QJsonObject &payload) const;
    void onRequestAnswer(const network::SignalingMessage &message);
    void answerChallenge(const QJsonObject &payload);
    void dropMessage(network::SignalingMessageType type, const QJsonObject &payload);

    ConfigStore *config;
    DeviceIdentity *identity;
    AuditLog *audit;
    QNetworkAccessManager *networkManager;
    ServerApi *api;
    network::SignalingChannel *signaling;
    std::unique_ptr<capture::IScreenCapturer> capturer;
    std::unique_ptr<input::IInputInjector> injector;

    Account *account;
    Presence *presence;
    KnownPeerKeys knownKeys;
    SignalingLinkState *link;
    CurrentSession session;
    // The two sides of a session, each with the state only it needs.
    HostSession *host;
    ViewerSession viewer;
    LocalWindowGuard localWindowGuard;
    QTimer backToReadyTimer;
    QString lastAnnouncedUpdateVersion;
};

} // namespace mirel::core
