#include "core/sessioncontroller.h"

#include "core/recentdevices.h"
#include "core/serverapi.h"
#include "core/supportcode.h"
#include "protocol/wiremembers.h"
#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "storage/deviceidentity.h"

#include <QNetworkAccessManager>

namespace mirel::core {

namespace {

const QString defaultServerBaseUrl = QStringLiteral("http://127.0.0.1:47800");
constexpr int countdownIntervalMs = 1000;
constexpr int heartbeatIntervalMs = 25000;
constexpr int backToReadyDelayMs = 300;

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
      host(new HostSession(this))
{
    registerValueTypes();
    networkManager->setParent(this);
    signaling->setParent(this);
    api->setDeviceSigner([this] { return deviceId(); },
                         [this](const QByteArray &text) { return this->identity->sign(text); });

    countdownTimer.setInterval(countdownIntervalMs);
    heartbeatTimer.setInterval(heartbeatIntervalMs);
    reconnectTimer.setSingleShot(true);
    backToReadyTimer.setInterval(backToReadyDelayMs);
    backToReadyTimer.setSingleShot(true);
    connect(&countdownTimer, &QTimer::timeout, this, &SessionController::onCountdownTick);
    connect(&heartbeatTimer, &QTimer::timeout, this, &SessionController::onHeartbeatTick);
    connect(&reconnectTimer, &QTimer::timeout, this, &SessionController::startServerSync);
    connect(host, &HostSession::captureDue, this, &SessionController::captureTick);
    connect(&backToReadyTimer, &QTimer::timeout, this, [this] {
        // A new request or an incoming one since the end owns the state now.
        if (currentState == SessionState::Disconnected)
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
    if (!identity->loadOrCreate())
        return false;
    restoreAuth();
    recent = parseRecentDevices(QJsonValue::fromVariant(config->value(QStringLiteral("recent.devices"))));

    // The code counts as expired until the server (or the fallback) gives one.
    code.clear();
    codeExpiry = QDateTime::currentDateTimeUtc();
    setState(SessionState::Ready);
    publishState();
    startServerSync();
    refreshAuthProviders();
    ClientLog::info(QStringLiteral("session"), QStringLiteral("Session controller initialized."),
                    {{protocol::member::deviceId, deviceId()},
                     {QStringLiteral("server_base_url"), serverBaseUrl()}});
    return true;
}

void SessionController::publishState()
{
    Q_EMIT deviceIdentityChanged(deviceId());
    Q_EMIT supportCodeChanged(code, supportCodeExpiryText());
    Q_EMIT recentDevicesChanged(recent);
    Q_EMIT stateChanged(currentState, statusText());
    Q_EMIT authStateChanged(isSignedIn(), authEmailText, authProviderText);
    Q_EMIT authProvidersChanged(googleEnabled, googleClientIdText, googleScopeList);
}

void SessionController::startServerSync()
{
    registerDevice([this] {
        if (code.trimmed().isEmpty() || codeExpiry <= QDateTime::currentDateTimeUtc())
            regenerateSupportCode();
        refreshSessionHistory();
        sendHeartbeat();
    });
    if (!signaling->isConnected())
        signaling->connectToServer(signalingUrl(), authToken);
    if (!heartbeatTimer.isActive())
        heartbeatTimer.start();
}

void SessionController::setState(SessionState newState)
{
    currentState = newState;
    Q_EMIT stateChanged(currentState, stateText(currentState));
}

void SessionController::announceStatus(const QString &text)
{
    Q_EMIT stateChanged(currentState, text);
}

void SessionController::onCountdownTick()
{
    if (codeExpiry <= QDateTime::currentDateTimeUtc())
        regenerateSupportCode();
    else
        Q_EMIT supportCodeChanged(code, supportCodeExpiryText());
}

void SessionController::setHeartbeatIntervalMs(int milliseconds)
{
    heartbeatTimer.setInterval(qMax(1, milliseconds));
}

void SessionController::onHeartbeatTick()
{
    sendHeartbeat();
    refreshSessionHistory();
}

QString SessionController::deviceId() const
{
    return identity->publicId();
}

QString SessionController::supportCode() const
{
    return code;
}

QString SessionController::supportCodeExpiryText() const
{
    return core::supportCodeExpiryText(codeExpiry, QDateTime::currentDateTimeUtc());
}

QString SessionController::statusText() const
{
    return stateText(currentState);
}

SessionState SessionController::state() const
{
    return currentState;
}

QList<RecentDevice> SessionController::recentDevices() const
{
    return recent;
}

QString SessionController::serverBaseUrl() const
{
    QString url = qEnvironmentVariable("CORVANE_SERVER_URL").trimmed();
    if (url.isEmpty())
        url = config->value(QStringLiteral("server.base_url")).toString().trimmed();
    if (url.isEmpty())
        url = defaultServerBaseUrl;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QUrl SessionController::signalingUrl() const
{
    QUrl url(serverBaseUrl(), QUrl::TolerantMode);
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/ws/signaling"));
    QUrlQuery query;
    query.addQueryItem(protocol::member::deviceId, deviceId());
    url.setQuery(query);
    return url;
}

} // namespace mirel::core
