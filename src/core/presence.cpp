// Registration, the one-time support code, heartbeats and the recent-device list.
#include "core/presence.h"

#include "core/recentdevices.h"
#include "core/serverapi.h"
#include "core/supportcode.h"
#include "protocol/wiremembers.h"
#include "storage/auditlog.h"
#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "storage/deviceidentity.h"

#include <QJsonArray>
#include <QSysInfo>

namespace mirel::core {

namespace {

const QString networkCategory = QStringLiteral("network");
const QString publicDeviceIdKey = protocol::member::publicDeviceId;
constexpr int countdownIntervalMs = 1000;
constexpr int heartbeatIntervalMs = 25000;

} // namespace

Presence::Presence(ConfigStore *config, DeviceIdentity *identity, AuditLog *audit, ServerApi *api, QObject *parent)
    : QObject(parent), config(config), identity(identity), audit(audit), api(api)
{
    countdownTimer.setInterval(countdownIntervalMs);
    heartbeatTimer.setInterval(heartbeatIntervalMs);
    connect(&countdownTimer, &QTimer::timeout, this, &Presence::onCountdownTick);
    // The timer only signals heartbeatDue; sending is left to whoever receives it.
    connect(&heartbeatTimer, &QTimer::timeout, this, &Presence::heartbeatDue);
}

void Presence::restore()
{
    recent = parseRecentDevices(QJsonValue::fromVariant(config->value(QStringLiteral("recent.devices"))));
    code.clear();
    // Setting the expiry to now makes the code count as expired, so the next renewSupportCodeIfDue
    // or countdown tick requests a new one.
    codeExpiry = QDateTime::currentDateTimeUtc();
}

QString Presence::deviceId() const
{
    return identity->publicId();
}

QString Presence::supportCode() const
{
    return code;
}

QString Presence::supportCodeExpiryText() const
{
    return core::supportCodeExpiryText(codeExpiry, QDateTime::currentDateTimeUtc());
}

QList<RecentDevice> Presence::recentDevices() const
{
    return recent;
}

void Presence::startHeartbeats()
{
    // A running timer is left alone, so repeated calls do not delay the next beat.
    if (!heartbeatTimer.isActive())
        heartbeatTimer.start();
}

void Presence::setHeartbeatIntervalMs(int milliseconds)
{
    // The interval is clamped to at least 1 ms, so a zero or negative value cannot make the timer
    // fire on every pass of the event loop.
    heartbeatTimer.setInterval(qMax(1, milliseconds));
}

void Presence::onCountdownTick()
{
    // Until an answer replaces codeExpiry, it stays in the past, so each further tick sends
    // another request.
    if (codeExpiry <= QDateTime::currentDateTimeUtc())
        regenerateSupportCode();
    else
        Q_EMIT supportCodeChanged(code, supportCodeExpiryText());
}

void Presence::renewSupportCodeIfDue()
{
    // A blank code is treated as due, even when its expiry is still ahead.
    if (code.trimmed().isEmpty() || codeExpiry <= QDateTime::currentDateTimeUtc())
        regenerateSupportCode();
}

void Presence::registerDevice(std::function<void()> next)
{
    QString name = config->value(QStringLiteral("device.name")).toString().trimmed();
    // A missing name falls back to the host name, then to fixed text, and is saved so later
    // registrations send the same name.
    if (name.isEmpty()) {
        name = QSysInfo::machineHostName().trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Windows PC");
        config->setValue(QStringLiteral("device.name"), name);
        config->save();
    }
    QString os = QSysInfo::prettyProductName().trimmed();
    if (os.isEmpty())
        os = QStringLiteral("Windows");

    const QJsonObject body{{publicDeviceIdKey, deviceId()},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("os"), os},
                           {protocol::member::publicKey, identity->publicKeyBase64()}};
    // next is moved into the callback and runs after the success log or the failure signal,
    // whichever applies.
    api->signedPost(QStringLiteral("/api/devices/register"), body, [this, next = std::move(next)](const ApiReply &reply) {
        if (reply.succeeded) {
            ClientLog::info(networkCategory, QStringLiteral("Device registration completed."),
                            {{protocol::member::deviceId, deviceId()}});
        } else {
            reply.logFailure(networkCategory, QStringLiteral("Device registration failed."));
            Q_EMIT registrationFailed(reply);
        }
        next();
    });
}

void Presence::regenerateSupportCode()
{
    api->signedPost(QStringLiteral("/api/devices/one-time-code"), {{publicDeviceIdKey, deviceId()}},
              [this](const ApiReply &reply) { onSupportCodeAnswer(reply); });
}

void Presence::onSupportCodeAnswer(const ApiReply &reply)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // This expiry is used both when the request fails and when the server's expires_at cannot be
    // parsed.
    const QDateTime fallbackExpiry = now.addSecs(supportCodeValiditySeconds);
    if (!reply.succeeded) {
        // On failure, a locally generated code is still taken, and the audit record shows its
        // source as local_fallback.
        takeSupportCode(generateLocalSupportCode(), fallbackExpiry, QStringLiteral("local_fallback"));
        reply.logFailure(networkCategory, QStringLiteral("Support code request failed; using local fallback."));
        return;
    }
    const QJsonObject answer = reply.object();
    QString serverCode = answer.value(QStringLiteral("code")).toString().trimmed();
    // The time is converted to UTC so that it compares directly with currentDateTimeUtc in the
    // countdown.
    QDateTime expiry = QDateTime::fromString(answer.value(QStringLiteral("expires_at")).toString().trimmed(),
                                             Qt::ISODateWithMs).toUTC();
    if (!expiry.isValid())
        expiry = fallbackExpiry;
    if (serverCode.isEmpty())
        serverCode = generateLocalSupportCode();
    // Recorded as the server's even when it sent no code: the request succeeded.
    takeSupportCode(serverCode, expiry, QStringLiteral("server"));
}

void Presence::takeSupportCode(const QString &newCode, const QDateTime &expiry, const QString &source)
{
    code = newCode;
    codeExpiry = expiry;
    // Starting an active timer restarts it, so the next tick comes one second after each new code.
    countdownTimer.start();
    audit->record(QStringLiteral("support_code_regenerated"),
                  {{QStringLiteral("source"), source},
                   {QStringLiteral("expires_at"), codeExpiry.toString(Qt::ISODate)}});
    Q_EMIT supportCodeChanged(code, supportCodeExpiryText());
}

void Presence::sendHeartbeat()
{
    // The ID is checked trimmed, but the body sends deviceId() exactly as the identity gives it.
    const QString id = deviceId().trimmed();
    if (id.isEmpty())
        return;
    api->signedPost(QStringLiteral("/api/devices/heartbeat"), {{publicDeviceIdKey, deviceId()}}, [](const ApiReply &reply) {
        if (!reply.succeeded)
            reply.logFailure(networkCategory, QStringLiteral("Heartbeat failed."));
    });
}

void Presence::refreshSessionHistory()
{
    QUrlQuery query;
    query.addQueryItem(protocol::member::deviceId, deviceId());
    api->signedGet(QStringLiteral("/api/sessions/history"), query, [this](const ApiReply &reply) {
        if (!reply.succeeded) {
            reply.logFailure(networkCategory, QStringLiteral("Session history refresh failed."));
            // When the history request fails, presence is still refreshed on the current list, so
            // online states keep updating.
            refreshPresence(recent);
            return;
        }
        refreshPresence(mergeHistory(recent, reply.object().value(QStringLiteral("sessions")).toArray(), deviceId()));
    });
}

void Presence::refreshPresence(QList<RecentDevice> candidates)
{
    // The list is captured by value and the lambda is mutable, so mergePresence edits this copy;
    // recent is replaced only when the answer arrives.
    api->signedGet(QStringLiteral("/api/devices/me"), {}, [this, candidates](const ApiReply &reply) mutable {
        if (reply.succeeded)
            mergePresence(candidates, reply.object().value(QStringLiteral("devices")).toArray(), deviceId());
        else
            reply.logFailure(networkCategory, QStringLiteral("Recent devices presence refresh failed."));
        // The length limit is applied after merging, so newly merged devices can push older ones
        // off the end.
        if (candidates.size() > maxRecentDevices)
            candidates.resize(maxRecentDevices);
        recent = candidates;
        publishRecentDevices();
    });
}

void Presence::rememberDevice(const QString &id, const QString &name, bool online)
{
    // core::rememberDevice reports whether it changed the list, and only a change is published.
    if (core::rememberDevice(recent, id, name, online, deviceId()))
        publishRecentDevices();
}

void Presence::publishRecentDevices()
{
    // Every heartbeat publishes the list; the file is written only when it changed.
    const QString key = QStringLiteral("recent.devices");
    const QJsonArray devices = recentDevicesToJson(recent);
    // The stored JSON is compared with the new list, so an unchanged list is still signalled but
    // causes no save.
    if (QJsonValue::fromVariant(config->value(key)) != QJsonValue(devices)) {
        config->setValue(key, devices.toVariantList());
        config->save();
    }
    Q_EMIT recentDevicesChanged(recent);
}

} // namespace mirel::core
