/*
 * Builds the session controller's shared parts and runs its lifecycle. The constructor wires the
 * server API, account, presence, signaling link and host session together, and initialize loads
 * the device identity and starts syncing with the server. startServerSync registers the device
 * and, in the callback it passes to registerDevice, renews the support code, refreshes history and
 * sends a heartbeat; it also opens the signaling channel and starts heartbeats. The other methods
 * here forward account and presence queries or compute the server and signaling URLs. setState
 * changes the state and emits its standard text, while announceStatus emits a custom text without
 * changing the state.
 */
#include "core/sessioncontroller.h"

#include "core/account.h"
#include "core/presence.h"
#include "core/serverapi.h"
#include "core/signalinglinkstate.h"
#include "network/servertrust.h"
#include "protocol/wiremembers.h"
#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "storage/deviceidentity.h"

#include <QNetworkAccessManager>

namespace mirel::core {

namespace {

// The local default used when neither the environment nor the configuration names a server.
const QString defaultServerBaseUrl = QStringLiteral("http://127.0.0.1:47800");
// How long a finished session stays Disconnected before backToReadyTimer turns it back to Ready.
constexpr int backToReadyDelayMs = 300;

// Registers the value types carried by signals so that queued connections and QVariant can hold
// them. SignalingMessage is registered under its fully qualified name so signal signatures spelled
// that way resolve.
void registerValueTypes()
{
    qRegisterMetaType<SessionState>();
    qRegisterMetaType<RecentDevice>();
    qRegisterMetaType<QList<RecentDevice>>();
    qRegisterMetaType<PermissionSet>();
    qRegisterMetaType<IncomingRequest>();
    qRegisterMetaType<input::InputEvent>();
    qRegisterMetaType<network::SignalingMessage>("mirel::network::SignalingMessage");
}

} // namespace

SessionController::SessionController(ConfigStore *config, DeviceIdentity *identity, AuditLog *audit,
                                     QObject *parent)
    : SessionController(config, identity, audit, SessionServices::platformDefaults(), parent)
{
}

// Members are initialized in declaration order. The URL and signer lambdas capture this but run
// only when requests are sent. A missing network manager is replaced by a new one, while signaling
// is released from services and is dereferenced below, so it must not be null.
SessionController::SessionController(ConfigStore *config, DeviceIdentity *identity, AuditLog *audit,
                                     SessionServices services, QObject *parent)
    : QObject(parent),
      config(config),
      identity(identity),
      audit(audit),
      networkManager(services.network ? services.network.release() : new QNetworkAccessManager),
      api(new ServerApi(networkManager, [this] { return serverBaseUrl(); }, this)),
      signaling(services.signaling.release()),
      capturer(std::move(services.capturer)),
      injector(std::move(services.injector)),
      account(new Account(config, api, this)),
      presence(new Presence(config, identity, audit, api, this)),
      knownKeys(config),
      link(new SignalingLinkState(this)),
      host(new HostSession(this))
{
    registerValueTypes();
    // Reparenting makes the controller delete the network manager and the signaling channel with
    // itself, whether they came from services or were created here.
    networkManager->setParent(this);
    signaling->setParent(this);
    // Each signed request reads the device id and signs through the identity at the moment it is
    // sent.
    api->setDeviceSigner([this] { return deviceId(); },
                         [this](const QByteArray &text) { return this->identity->sign(text); });

    backToReadyTimer.setInterval(backToReadyDelayMs);
    backToReadyTimer.setSingleShot(true);
    connect(presence, &Presence::heartbeatDue, this, &SessionController::onHeartbeatTick);
    connect(presence, &Presence::supportCodeChanged, this, &SessionController::supportCodeChanged);
    connect(presence, &Presence::recentDevicesChanged, this, &SessionController::recentDevicesChanged);
    // The status text depends on how far the attempt got. Any HTTP status means the server
    // answered. Status 0 with a failed certificate check means the certificate is untrusted, and
    // any other status 0 means the server is unreachable.
    connect(presence, &Presence::registrationFailed, this, [this](const ApiReply &reply) {
        if (reply.statusCode != 0)
            announceStatus(QStringLiteral("Server reachable but registration failed."));
        else if (reply.untrustedServer)
            announceStatus(QStringLiteral("The server's certificate is not trusted."));
        else
            announceStatus(QStringLiteral("The server cannot be reached."));
    });
    connect(account, &Account::stateChanged, this, &SessionController::authStateChanged);
    connect(account, &Account::providersChanged, this, &SessionController::authProvidersChanged);
    connect(account, &Account::operationStarted, this, &SessionController::authOperationStarted);
    connect(account, &Account::operationFinished, this, &SessionController::authOperationFinished);
    // Signing in and each due reconnect both rerun the whole server sync.
    connect(account, &Account::signedIn, this, &SessionController::startServerSync);
    connect(link, &SignalingLinkState::reconnectDue, this, &SessionController::startServerSync);
    connect(host, &HostSession::captureDue, this, &SessionController::captureTick);
    connect(&backToReadyTimer, &QTimer::timeout, this, [this] {
        // A new request or an incoming one since the end owns the state now.
        if (session.state == SessionState::Disconnected)
            setState(SessionState::Ready);
    });
    connect(host, &HostSession::approvalExpired, this, &SessionController::onApprovalExpired);
    connect(host, &HostSession::approvalTimeChanged, this, &SessionController::approvalTimeChanged);

    connect(signaling, &network::SignalingChannel::connected, this, &SessionController::onSignalingConnected);
    connect(signaling, &network::SignalingChannel::disconnected, this, &SessionController::onSignalingDisconnected);
    connect(signaling, &network::SignalingChannel::errorOccurred, this, &SessionController::onSignalingError);
    connect(signaling, &network::SignalingChannel::messageReceived, this, &SessionController::onSignalingMessage);
}

SessionController::~SessionController() = default;

bool SessionController::initialize()
{
    // Without a loaded or created identity nothing else starts, and false is returned.
    if (!identity->loadOrCreate())
        return false;
    // Extra certificate authorities are added before the first request, so the first registration
    // already trusts them.
    trustServerAuthorities();
    account->restore();
    presence->restore();
    // setState emits only the state. publishState then sends every value the user interface shows,
    // so it starts complete.
    setState(SessionState::Ready);
    publishState();
    startServerSync();
    account->refreshProviders();
    ClientLog::info(QStringLiteral("session"), QStringLiteral("Session controller initialized."),
                    {{protocol::member::deviceId, deviceId()},
                     {QStringLiteral("server_base_url"), serverBaseUrl()}});
    return true;
}

void SessionController::publishState()
{
    Q_EMIT deviceIdentityChanged(deviceId());
    Q_EMIT supportCodeChanged(supportCode(), supportCodeExpiryText());
    Q_EMIT recentDevicesChanged(presence->recentDevices());
    Q_EMIT stateChanged(session.state, statusText());
    Q_EMIT authStateChanged(isSignedIn(), account->email(), account->provider());
    Q_EMIT authProvidersChanged(account->googleEnabled(), account->googleClientId(), account->googleScopes());
}

void SessionController::startServerSync()
{
    presence->registerDevice([this] {
        presence->renewSupportCodeIfDue();
        presence->refreshSessionHistory();
        sendHeartbeat();
    });
    // Skipped while the channel is connected, so a resync does not open a second connection. The
    // account's current token goes with the request.
    if (!signaling->isConnected())
        signaling->connectToServer(signalingUrl(), account->token());
    presence->startHeartbeats();
}

void SessionController::setState(SessionState newState)
{
    // Emits even when the state has not changed.
    session.state = newState;
    Q_EMIT stateChanged(session.state, stateText(session.state));
}

void SessionController::announceStatus(const QString &text)
{
    Q_EMIT stateChanged(session.state, text);
}

void SessionController::setHeartbeatIntervalMs(int milliseconds)
{
    presence->setHeartbeatIntervalMs(milliseconds);
}

// Each heartbeat tick also refreshes the session history.
void SessionController::onHeartbeatTick()
{
    sendHeartbeat();
    presence->refreshSessionHistory();
}

void SessionController::sendHeartbeat()
{
    presence->sendHeartbeat();
    // The signaling heartbeat goes out only over a connected link and with a non-blank device id.
    // The presence heartbeat above is sent regardless.
    if (link->isConnected() && !deviceId().trimmed().isEmpty())
        sendSignaling(network::SignalingMessageType::Heartbeat, {{protocol::member::publicDeviceId, deviceId()}});
}

void SessionController::regenerateSupportCode()
{
    presence->regenerateSupportCode();
}

bool SessionController::isSignedIn() const
{
    return account->isSignedIn();
}

QString SessionController::authEmail() const
{
    return account->email();
}

QString SessionController::authProvider() const
{
    return account->provider();
}

bool SessionController::googleSignInEnabled() const
{
    return account->googleEnabled();
}

QString SessionController::googleClientId() const
{
    return account->googleClientId();
}

QStringList SessionController::googleScopes() const
{
    return account->googleScopes();
}

void SessionController::refreshAuthProviders()
{
    account->refreshProviders();
}

void SessionController::signIn(const QString &email, const QString &password)
{
    account->signIn(email, password);
}

void SessionController::signUp(const QString &email, const QString &password)
{
    account->signUp(email, password);
}

void SessionController::completeGoogleSignIn(const QString &email, const QString &token, const QString &refreshToken)
{
    account->completeGoogleSignIn(email, token, refreshToken);
}

void SessionController::signOut()
{
    account->signOut();
}

QString SessionController::deviceId() const
{
    return identity->publicId();
}

QString SessionController::supportCode() const
{
    return presence->supportCode();
}

QString SessionController::supportCodeExpiryText() const
{
    return presence->supportCodeExpiryText();
}

QString SessionController::statusText() const
{
    return stateText(session.state);
}

SessionState SessionController::state() const
{
    return session.state;
}

QList<RecentDevice> SessionController::recentDevices() const
{
    return presence->recentDevices();
}

QString SessionController::serverBaseUrl() const
{
    // The priority is the environment variable, then "server.base_url", then the built-in default.
    // Trailing slashes are removed, so a value ending in "//" loses both.
    QString url = qEnvironmentVariable("CORVANE_SERVER_URL").trimmed();
    if (url.isEmpty())
        url = config->value(QStringLiteral("server.base_url")).toString().trimmed();
    if (url.isEmpty())
        url = defaultServerBaseUrl;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

void SessionController::trustServerAuthorities()
{
    // Uses the same priority as the base URL: the environment variable first, then
    // "server.ca_file". With neither set, nothing is added.
    QString caFile = qEnvironmentVariable("CORVANE_SERVER_CA").trimmed();
    if (caFile.isEmpty())
        caFile = config->value(QStringLiteral("server.ca_file")).toString().trimmed();
    if (caFile.isEmpty())
        return;
    QString errorText;
    // A failure is only logged, and startup continues with the default authorities.
    if (network::ServerTrust::addAuthorities(caFile, &errorText))
        ClientLog::info(QStringLiteral("network"), QStringLiteral("Server CA file added."), {{QStringLiteral("path"), caFile}});
    else
        ClientLog::error(QStringLiteral("network"), QStringLiteral("Cannot read the server CA file."),
                         {{QStringLiteral("path"), caFile}, {QStringLiteral("error"), errorText}});
}

QUrl SessionController::signalingUrl() const
{
    // An https base gives wss, and any other scheme, or none, gives ws. The path is replaced with
    // /ws/signaling and the query holds only the device id.
    QUrl url(serverBaseUrl(), QUrl::TolerantMode);
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/ws/signaling"));
    QUrlQuery query;
    query.addQueryItem(protocol::member::deviceId, deviceId());
    url.setQuery(query);
    return url;
}

} // namespace mirel::core
