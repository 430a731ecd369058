/*
 * Answers the server's JSON HTTP API: device registration and heartbeat, one-time codes, session
 * requests and answers, session history, and account sign-up and sign-in. routes() is the single
 * table of path, method and handler, and registerRoutes() binds each entry to QHttpServer.
 * Immediate and deferred routes both pass through handle(), which checks the method, body size and
 * JSON before calling the handler. Device requests are checked by request signature through
 * authenticate() and authorize(). Deferred handlers answer through a Reply once the hub has
 * located a device or the password worker has finished.
 */
#include "httpapi.h"

#include "credentials.h"
#include "deviceid.h"
#include "formquery.h"
#include "logger.h"
#include "signalinghub.h"

#include "protocol/keyoffer.h"
#include "protocol/wiremembers.h"

#include <QHttpServer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QUuid>

namespace mirel::server {
namespace {

using Status = QHttpServerResponder::StatusCode;

const QString kCategory = QStringLiteral("http");

ApiResult json(const QJsonObject &object, Status status = Status::Ok)
{
    // Every answer carries no-store, which keeps tokens, codes and presence out of caches.
    return {status, object, {{QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}}};
}

ApiResult failure(Status status, const QString &message)
{
    return json({{QStringLiteral("error"), message}}, status);
}

// A refused device request: logged without the signature, answered with the reason.
ApiResult refuse(Status status, const ApiRequest &request, const QString &deviceId, const QString &reason)
{
    log::warning(kCategory, QStringLiteral("Device request refused."),
                 {{QStringLiteral("path"), QString::fromLatin1(request.path)},
                  {QStringLiteral("status"), int(status)},
                  {protocol::member::deviceId, deviceId},
                  {protocol::member::reason, reason}});
    return failure(status, reason);
}

// Counts the request against the limiter, or answers 429 when the key has
// used its share; message takes the seconds to wait as %1.
std::optional<ApiResult> overLimit(RateLimiter &limiter, const QString &key, const QDateTime &now,
                                   const QString &message)
{
    // Only requests that are let through are recorded; a refused one adds nothing to the key's
    // count.
    if (limiter.isLimited(key, now))
        return failure(Status::TooManyRequests, message.arg(limiter.retryAfterSeconds(key, now)));
    limiter.record(key, now);
    return std::nullopt;
}

ApiResult internalError()
{
    return failure(Status::InternalServerError, QStringLiteral("Internal server error."));
}

ApiResult retryLater(Status status, const QString &message, qint64 seconds)
{
    ApiResult result = failure(status, message);
    // Retry-After is given in whole seconds, matching the number in the message.
    result.headers.append({QByteArrayLiteral("Retry-After"), QByteArray::number(seconds)});
    return result;
}

// The same answer for an unknown e-mail and a wrong password.
ApiResult wrongCredentials()
{
    return failure(Status::Unauthorized, QStringLiteral("Incorrect e-mail or password."));
}

ApiResult duplicateAccount()
{
    return failure(Status::Conflict, QStringLiteral("An account with this e-mail already exists."));
}

ApiResult passwordsBusy()
{
    return retryLater(Status::ServiceUnavailable,
                      QStringLiteral("The server is busy checking passwords. Try again in 1 second."), 1);
}

// Members are read leniently: a missing or non-string member is empty.
QString text(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString().trimmed();
}

// A device ID in any spacing or hyphenation, as "ddd ddd ddd"; empty if none.
QString deviceIdMember(const QJsonObject &object, const QString &key)
{
    // Anything that does not normalize to a device ID gives an empty string, which the handlers
    // treat as no device.
    return publicIdFromNormalized(normalizeDeviceId(object.value(key).toString()));
}

QString timeText(const QDateTime &time)
{
    // An invalid time becomes an empty string; for example, a session that was never accepted has
    // an empty accepted_at.
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QByteArray methodText(QHttpServerRequest::Method method)
{
    using M = QHttpServerRequest::Method;
    switch (method) {
    case M::Get: return QByteArrayLiteral("GET");
    case M::Post: return QByteArrayLiteral("POST");
    case M::Put: return QByteArrayLiteral("PUT");
    case M::Delete: return QByteArrayLiteral("DELETE");
    case M::Head: return QByteArrayLiteral("HEAD");
    case M::Options: return QByteArrayLiteral("OPTIONS");
    case M::Patch: return QByteArrayLiteral("PATCH");
    case M::Connect: return QByteArrayLiteral("CONNECT");
    case M::Trace: return QByteArrayLiteral("TRACE");
    // Methods outside this list become empty, which matches no route's method, so handle() answers
    // 405.
    default: return {};
    }
}

// The adapter between the HTTP server and the API: the parsed request as a
// plain value, the API's answer as the server's response.
ApiRequest toApiRequest(const QHttpServerRequest &request)
{
    const QUrl url = request.url();
    ApiRequest plain;
    plain.method = methodText(request.method());
    plain.path = url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery())
        plain.query = url.query(QUrl::FullyEncoded).toLatin1();
    plain.headers = request.headers();
    plain.body = request.body();
    plain.remoteAddress = request.remoteAddress();
    return plain;
}

QHttpServerResponse toResponse(const ApiResult &result)
{
    QHttpServerResponse response(result.body, result.status);
    for (const auto &[name, value] : result.headers)
        response.addHeader(name, value);
    return response;
}

QJsonObject historyEntry(const SessionRecord &r)
{
    return {
        {protocol::member::sessionId, r.id},
        {protocol::member::hostDeviceId, r.hostDeviceId},
        {protocol::member::viewerDeviceId, r.viewerDeviceId},
        {QStringLiteral("viewer_user_id"), r.viewerAccountId},
        {QStringLiteral("host_device_name"), r.hostDeviceName},
        {QStringLiteral("viewer_device_name"), r.viewerDeviceName},
        {QStringLiteral("state"), r.state},
        {protocol::member::reason, r.reason},
        {protocol::member::requestedPermissions, r.requestedPermissions},
        {protocol::member::permissions, r.grantedPermissions},
        {QStringLiteral("created_at"), timeText(r.createdAt)},
        {QStringLiteral("accepted_at"), timeText(r.acceptedAt)},
        {QStringLiteral("ended_at"), timeText(r.endedAt)},
    };
}

// The optional "e2e" member: absent is fine, present must be a key offer.
bool readKeyOffer(const QJsonObject &body, std::optional<protocol::KeyOffer> *offer)
{
    const QJsonValue value = body.value(protocol::member::e2e);
    *offer = protocol::KeyOffer::fromJson(value);
    // A present member that fromJson() cannot read makes this return false, and the handlers
    // answer 400. An absent member returns true with *offer empty.
    return value.isUndefined() || offer->has_value();
}

} // namespace

// sessionRequests is keyed by viewer and host together in requestOnlineHost(); viewerLookups is
// keyed by the viewer alone in requestSession().
HttpApi::HttpApi(IStore *store, SignalingHub *hub, const ServerSettings &settings, QObject *parent)
    : QObject(parent),
      store(store),
      hub(hub),
      settings(settings),
      loginFailures(settings.loginFailureLimit, settings.loginAddressFailureLimit,
                      qint64(settings.loginFailureWindowSeconds) * 1000),
      sessionRequests(10, 60 * 1000),
      viewerLookups(30, 60 * 1000)
{
}

const QList<HttpApi::Route> &HttpApi::routes()
{
    // A route's number is its index in this table, and registerRoutes() captures that index in
    // each handler. Entries with nullptr in the third place answer later, through the handler in
    // the fourth.
    static const QList<Route> table = {
        {"/api/devices/register", "POST", &HttpApi::registerDevice},
        {"/api/devices/one-time-code", "POST", &HttpApi::oneTimeCode},
        {"/api/devices/heartbeat", "POST", &HttpApi::heartbeat},
        {"/api/sessions/history", "GET", &HttpApi::sessionHistory},
        {"/api/devices/me", "GET", nullptr, &HttpApi::devicesMe},
        {"/api/sessions/request", "POST", nullptr, &HttpApi::requestSession},
        {"/api/sessions/accept", "POST", &HttpApi::acceptSession},
        {"/api/sessions/reject", "POST", &HttpApi::rejectSession},
        {"/api/auth/providers", "GET", &HttpApi::authProviders},
        {"/api/auth/login", "POST", nullptr, &HttpApi::login},
        {"/api/auth/register", "POST", nullptr, &HttpApi::registerAccount},
        {"/api/app/version", "GET", &HttpApi::appVersion},
    };
    return table;
}

int HttpApi::routeCount()
{
    return int(routes().size());
}

QString HttpApi::routePath(int route)
{
    return QString::fromLatin1(routes().at(route).path);
}

int HttpApi::routeOf(const QString &path)
{
    // Linear search over the table; -1 when no route has this path.
    for (int route = 0; route < routeCount(); ++route) {
        if (routePath(route) == path)
            return route;
    }
    return -1;
}

bool HttpApi::answersLater(int route)
{
    return routes().at(route).laterHandler != nullptr;
}

void HttpApi::registerRoutes(QHttpServer *server)
{
    for (int route = 0; route < routeCount(); ++route) {
        if (answersLater(route)) {
            // Deferred routes take the responder itself, so they can answer after this callback
            // has returned.
            server->route(routePath(route),
                          [this, route](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                              answerLater(route, request, std::move(responder));
                          });
            continue;
        }
        server->route(routePath(route), [this, route](const QHttpServerRequest &request) {
            // For an immediate route, handle() calls the reply before it returns on every path, so
            // answer is set by the time it is turned into a response.
            ApiResult answer;
            handle(route, toApiRequest(request), [&answer](const ApiResult &result) { answer = result; });
            return toResponse(answer);
        });
    }
}

void HttpApi::answerLater(int route, const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    // Qt's own deferred answers keep the request by reference and the raw
    // socket, both gone when the client leaves mid-hash. Only the socket is
    // kept here, guarded; the responder writes through it alone, and one
    // left unused is simply dropped.
    auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
    // The QPointer becomes null when the socket is destroyed, which is how the reply below detects
    // a client that left.
    const QPointer<QTcpSocket> socket = pending->socket();
    const QString path = request.url().path();
    const QString peer = request.remoteAddress().toString();
    // The path and peer are copied now, because the request may be gone by the time the answer
    // comes.
    handle(route, toApiRequest(request), [pending, socket, path, peer](const ApiResult &result) {
        // A client that left gets nothing. The responder is then released with the last copy of
        // this callback, without writing.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        // The server's after-request log line does not see answers written here.
        log::info(kCategory, QStringLiteral("Request handled."),
                  {{QStringLiteral("path"), path},
                   {QStringLiteral("status"), int(result.status)},
                   {QStringLiteral("peer"), peer}});
        toResponse(result).write(std::move(*pending));
    });
}

void HttpApi::handle(int route, const ApiRequest &request, const Reply &reply)
{
    const Route &target = routes().at(route);
    // For example, a GET to /api/auth/login gets 405 with "Allow: POST".
    if (request.method != target.method) {
        ApiResult refusal = failure(Status::MethodNotAllowed, QStringLiteral("Method not allowed."));
        refusal.headers.append({QByteArrayLiteral("Allow"), target.method});
        return reply(refusal);
    }
    if (request.body.size() > maxBodyBytes)
        return reply(failure(Status::PayloadTooLarge, QStringLiteral("Request body exceeds 64 KiB.")));
    QJsonObject body;
    // Only POST bodies are parsed. The bodies of GET routes are size-checked and otherwise
    // ignored, and their handlers get an empty object.
    if (request.method == "POST") {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return reply(failure(Status::BadRequest, QStringLiteral("Request body must be a JSON object.")));
        body = document.object();
    }
    // A deferred handler takes over the reply and must call it exactly once, possibly later.
    if (target.laterHandler)
        return (this->*target.laterHandler)(body, request, reply);
    reply((this->*target.handler)(body, request));
}

std::optional<HttpApi::Caller> HttpApi::authenticate(const ApiRequest &request, ApiResult *refusal,
                                                     const RequestSignature::PresentedKey *presented)
{
    // With device authentication off, no signature is checked and the caller carries no device ID.
    if (!settings.deviceAuthRequired)
        return Caller{true, {}};
    const auto signature = RequestSignature::check(request, store, QDateTime::currentDateTimeUtc(), presented);
    switch (signature.status) {
    case RequestSignature::Status::Valid:
        return Caller{false, signature.deviceId};
    // A store failure answers 500 rather than 401, so a database fault is not reported to the
    // client as a bad signature.
    case RequestSignature::Status::StoreFailed:
        *refusal = internalError();
        return std::nullopt;
    default:
        *refusal = refuse(Status::Unauthorized, request, signature.deviceId, signature.problem);
        return std::nullopt;
    }
}

bool HttpApi::actsFor(const Caller &caller, const QString &party, const ApiRequest &request,
                      ApiResult *refusal)
{
    if (caller.is(party))
        return true;
    *refusal = refuse(Status::Forbidden, request, caller.deviceId,
                      QStringLiteral("The signing device is not the party this request acts for."));
    return false;
}

bool HttpApi::authorize(const ApiRequest &request, const QString &party, ApiResult *refusal,
                        const RequestSignature::PresentedKey *presented)
{
    const auto caller = authenticate(request, refusal, presented);
    return caller && actsFor(*caller, party, request, refusal);
}

ApiResult HttpApi::registerDevice(const QJsonObject &body, const ApiRequest &request)
{
    // canonicalPublicId() yields empty for anything that is not nine digits in three groups, which
    // is refused here before any key work.
    const QString id = canonicalPublicId(body.value(protocol::member::publicDeviceId).toString());
    if (id.isEmpty())
        return failure(Status::BadRequest,
                       QStringLiteral("public_device_id must be nine digits in three groups of three."));
    const auto decoded = QByteArray::fromBase64Encoding(text(body, protocol::member::publicKey).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !isValidPublicKeyBlob(*decoded))
        return failure(Status::BadRequest, QStringLiteral("public_key is not a Base64 P-256 public key blob."));
    // The ID must be the one derived from the key, so an ID can only be registered by a device
    // that holds the matching key.
    if (derivePublicId(*decoded) != id)
        return failure(Status::BadRequest, QStringLiteral("public_device_id is not the ID of public_key."));
    const QString name = text(body, QStringLiteral("name"));
    const QString os = text(body, QStringLiteral("os"));
    if (name.size() > maxNameLength || os.size() > maxNameLength)
        return failure(Status::BadRequest, QStringLiteral("name and os may have at most 200 characters."));
    // Registration proves possession of the key being registered.
    const RequestSignature::PresentedKey presented{id, *decoded};
    ApiResult refusal;
    if (!authorize(request, id, &refusal, &presented))
        return refusal;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    switch (store->registerDevice({id, *decoded, name, os, now, now})) {
    case IStore::Result::Ok:
        log::info(QStringLiteral("devices"), QStringLiteral("Device registered."),
                  {{protocol::member::deviceId, id}});
        return json({{protocol::member::publicDeviceId, id}, {QStringLiteral("registered"), true}});
    case IStore::Result::Conflict:
        log::warning(QStringLiteral("devices"), QStringLiteral("Registration with a different key refused."),
                     {{protocol::member::deviceId, id}});
        return failure(Status::Conflict, QStringLiteral("This device ID is registered with a different key."));
    default:
        return internalError();
    }
}

ApiResult HttpApi::oneTimeCode(const QJsonObject &body, const ApiRequest &request)
{
    const QString id = deviceIdMember(body, protocol::member::publicDeviceId);
    ApiResult refusal;
    if (!authorize(request, id, &refusal))
        return refusal;
    bool failed = false;
    // failed separates a store error (500) from an absent device (404). An empty ID skips the
    // store and counts as absent.
    if (id.isEmpty() || !store->device(id, &failed))
        return failed ? internalError() : failure(Status::NotFound, QStringLiteral("Unknown device."));
    const QDateTime expiresAt = QDateTime::currentDateTimeUtc().addSecs(codeValiditySeconds);
    // Up to 16 draws are made. A Conflict means another device holds that code, and running out of
    // draws is answered as a server error.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString code = generateOneTimeCode();
        switch (store->replaceOneTimeCode(id, code, expiresAt)) {
        case IStore::Result::Ok:
            return json({{QStringLiteral("code"), displayOneTimeCode(code)},
                         {QStringLiteral("expires_at"), timeText(expiresAt)}});
        case IStore::Result::Conflict:
            continue; // the code is taken by another device; draw again
        default:
            return internalError();
        }
    }
    return internalError();
}

ApiResult HttpApi::heartbeat(const QJsonObject &body, const ApiRequest &request)
{
    const QString id = deviceIdMember(body, protocol::member::publicDeviceId);
    ApiResult refusal;
    if (!authorize(request, id, &refusal))
        return refusal;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An empty ID maps straight to NotFound without touching the store.
    switch (id.isEmpty() ? IStore::Result::NotFound : store->touchDevice(id, now)) {
    case IStore::Result::Ok:
        return json({{protocol::member::publicDeviceId, id}, {QStringLiteral("last_seen_at"), timeText(now)}});
    case IStore::Result::NotFound:
        return failure(Status::NotFound, QStringLiteral("Unknown device."));
    default:
        return internalError();
    }
}

ApiResult HttpApi::sessionHistory(const QJsonObject &, const ApiRequest &request)
{
    // This is a GET, so the device ID comes from the query string rather than from a JSON body.
    const QString id = publicIdFromNormalized(
        normalizeDeviceId(formQueryItemValue(request.queryItems(), protocol::member::deviceId)));
    ApiResult refusal;
    if (!authorize(request, id, &refusal))
        return refusal;
    bool failed = false;
    if (id.isEmpty() || !store->device(id, &failed))
        return failed ? internalError() : failure(Status::NotFound, QStringLiteral("Unknown device."));
    const auto sessions = store->sessionsOfDevice(id, historyLimit);
    if (!sessions)
        return internalError();
    QJsonArray entries;
    for (const SessionRecord &record : *sessions)
        entries.append(historyEntry(record));
    return json({{QStringLiteral("sessions"), entries}});
}

void HttpApi::devicesMe(const QJsonObject &, const ApiRequest &request, const Reply &reply)
{
    // Presence is disclosed only to a device that proves itself, whatever
    // the device_auth setting, and only about its own session partners.
    const auto signature = RequestSignature::check(request, store, QDateTime::currentDateTimeUtc());
    // A request with no signature gets an empty list rather than 401. An invalid signature is
    // refused, and only a valid one reads the store.
    switch (signature.status) {
    case RequestSignature::Status::Missing:
        return reply(json({{QStringLiteral("devices"), QJsonArray()}}));
    case RequestSignature::Status::Invalid:
        return reply(refuse(Status::Unauthorized, request, signature.deviceId, signature.problem));
    case RequestSignature::Status::StoreFailed:
        return reply(internalError());
    case RequestSignature::Status::Valid:
        break;
    }
    const auto peers = store->sessionPeers(signature.deviceId, peerLimit);
    if (!peers)
        return reply(internalError());
    if (peers->isEmpty())
        return reply(json({{QStringLiteral("devices"), QJsonArray()}}));
    // Each peer may be online on another instance: the answer waits for all of them.
    auto devices = std::make_shared<QList<QJsonObject>>();
    // waiting counts the locate() answers still out, and the answer that brings it to zero builds
    // and sends the list. Each callback writes at the index captured when its entry was appended,
    // so answers arriving in any order land on the right device.
    auto waiting = std::make_shared<int>(int(peers->size()));
    for (const PeerRecord &peer : *peers) {
        devices->append(QJsonObject{{protocol::member::publicDeviceId, peer.publicId},
                                    {QStringLiteral("name"), peer.name}});
        hub->locate(peer.publicId, [devices, waiting, reply, index = devices->size() - 1](bool online) {
            (*devices)[index].insert(QStringLiteral("online"), online);
            if (--*waiting > 0)
                return;
            QJsonArray list;
            for (const QJsonObject &device : std::as_const(*devices))
                list.append(device);
            reply(json({{QStringLiteral("devices"), list}}));
        });
    }
}

void HttpApi::requestSession(const QJsonObject &body, const ApiRequest &request, const Reply &reply)
{
    const QString viewerId = deviceIdMember(body, protocol::member::viewerDeviceId);
    ApiResult refusal;
    if (!authorize(request, viewerId, &refusal))
        return reply(refusal);
    bool failed = false;
    // An empty viewer ID skips the store, and ends as the 403 below.
    const auto viewer = viewerId.isEmpty() ? std::nullopt : store->device(viewerId, &failed);
    if (failed)
        return reply(internalError());
    if (!viewer)
        return reply(failure(Status::Forbidden, QStringLiteral("The requesting device is not registered.")));

    // The target falls back to host_device_id, and it may be a device ID or a one-time code.
    QString target = text(body, QStringLiteral("target"));
    if (target.isEmpty())
        target = text(body, protocol::member::hostDeviceId);
    if (target.isEmpty())
        return reply(failure(Status::BadRequest, QStringLiteral("target is required.")));
    std::optional<protocol::KeyOffer> offer;
    if (!readKeyOffer(body, &offer))
        return reply(failure(Status::BadRequest, QStringLiteral("The e2e member is malformed.")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The lookup is counted before the target is resolved, so every attempt to find a host,
    // whether by ID or by code, uses the viewer's share.
    if (auto refused = overLimit(viewerLookups, viewer->publicId, now,
                                 QStringLiteral("Too many session requests; try again in %1 seconds.")))
        return reply(std::move(*refused));
    QString hostId = publicIdFromNormalized(normalizeDeviceId(target));
    QString codeDigest;
    // Only text that is not a device ID is tried as a one-time code. codeDigest is set only when
    // the code matched a device, and it ties the request to that code in fileRequest().
    if (hostId.isEmpty()) {
        const QString code = normalizeOneTimeCode(target);
        if (!code.isEmpty())
            hostId = store->deviceForOneTimeCode(code, now, &failed).value_or(QString());
        if (!hostId.isEmpty())
            codeDigest = tokenDigest(code);
    }
    // The host lookup is skipped when the code lookup already failed, so failed still reports that
    // error.
    const auto host = hostId.isEmpty() || failed ? std::nullopt : store->device(hostId, &failed);
    if (failed)
        return reply(internalError());
    if (!host)
        return reply(failure(Status::NotFound, QStringLiteral("No device matches that ID or code.")));
    if (host->publicId == viewer->publicId)
        return reply(failure(Status::BadRequest, QStringLiteral("A device cannot request a session with itself.")));
    // The host's link may be on another instance; the answer waits for where.
    hub->locate(host->publicId, [this, guard = QPointer<HttpApi>(this), body, viewer = *viewer, host = *host,
                                 offer, codeDigest, reply](bool online) {
        // The API may be destroyed before the hub answers. The callback then returns without
        // calling the reply, so no answer is sent.
        if (!guard)
            return;
        if (!online)
            return reply(failure(Status::Conflict, QStringLiteral("The remote device is offline.")));
        reply(requestOnlineHost(body, viewer, host, offer, codeDigest));
    });
}

ApiResult HttpApi::requestOnlineHost(const QJsonObject &body, const DeviceRecord &viewer, const DeviceRecord &host,
                                     const std::optional<protocol::KeyOffer> &offer, const QString &codeDigest)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // For example, "111 111 111>222 222 222": each viewer has its own share for each host.
    const QString limitKey = viewer.publicId + QLatin1Char('>') + host.publicId;
    if (auto refused = overLimit(sessionRequests, limitKey, now,
                                 QStringLiteral("Too many requests to this device; try again in %1 seconds.")))
        return std::move(*refused);

    // The viewer's linked account e-mail, when there is one, is what the host is shown as
    // requester_name. Otherwise the device name is used.
    const auto [accountId, accountEmail] = hub->linkAccount(viewer.publicId);
    SessionRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.hostDeviceId = host.publicId;
    record.viewerDeviceId = viewer.publicId;
    record.viewerAccountId = accountId;
    record.hostDeviceName = host.name;
    record.viewerDeviceName = viewer.name;
    record.requestedPermissions = normalizePermissions(body.value(protocol::member::requestedPermissions));
    record.state = QStringLiteral("pending");
    record.createdAt = now;
    record.requestCodeDigest = codeDigest;
    // Conflict here means that fileRequest() could not clear an earlier pending request made with
    // the same code for this host.
    switch (fileRequest(record)) {
    case IStore::Result::Ok:
        break;
    case IStore::Result::Conflict:
        return failure(Status::Conflict, QStringLiteral("A request with this code is already waiting for an answer."));
    default:
        return internalError();
    }

    // The viewer's registered key goes along, so the host can check the
    // viewer's ID derives from it and the key offer is signed with it.
    QJsonObject incoming{{protocol::member::sessionId, record.id},
                         {protocol::member::viewerDeviceId, viewer.publicId},
                         {protocol::member::viewerPublicKey, QString::fromLatin1(viewer.publicKey.toBase64())},
                         {QStringLiteral("requester_name"), accountEmail.isEmpty() ? viewer.name : accountEmail},
                         {QStringLiteral("requester_device"), viewer.name},
                         {QStringLiteral("region"), settings.region},
                         {QStringLiteral("session_type"), QStringLiteral("remote_control")},
                         {protocol::member::requestedPermissions, record.requestedPermissions}};
    if (offer)
        incoming.insert(protocol::member::e2e, offer->toJson());
    // The host is told only after the record is stored. It answers through accept or reject,
    // naming this session ID.
    hub->sendToDevice(host.publicId, protocol::wireName(SignalingMessageType::IncomingRequest), incoming);
    log::info(QStringLiteral("sessions"), QStringLiteral("Session requested."),
              {{protocol::member::sessionId, record.id},
               {protocol::member::hostDeviceId, record.hostDeviceId},
               {protocol::member::viewerDeviceId, record.viewerDeviceId}});
    return json({{protocol::member::sessionId, record.id}, {protocol::member::hostDeviceId, host.publicId}});
}

// A code admits one pending request per host. An expired one gives way, and
// the viewer that filed it may file again (its answer was lost, or it
// restarted), which withdraws its earlier request.
IStore::Result HttpApi::fileRequest(const SessionRecord &record)
{
    const IStore::Result result = store->insertSession(record);
    // Only a conflict on a request made by code gets the second attempt. Other results, and
    // conflicts without a code, are returned as they are.
    if (result != IStore::Result::Conflict || record.requestCodeDigest.isEmpty())
        return result;
    // Pending requests older than pendingRequestSeconds are expired first, so an expired request
    // no longer holds the code.
    store->expirePendingSessions(record.createdAt.addSecs(-pendingRequestSeconds));
    bool failed = false;
    const auto earlier = store->pendingRequestByCode(record.requestCodeDigest, record.hostDeviceId, &failed);
    // A request is withdrawn only when the same viewer filed it. Another viewer's pending request
    // keeps the code, and the insert below conflicts again.
    if (earlier && earlier->viewerDeviceId == record.viewerDeviceId
        && store->withdrawSession(earlier->id, record.createdAt) == IStore::Result::Ok) {
        log::info(QStringLiteral("sessions"), QStringLiteral("Session request withdrawn."),
                  {{protocol::member::sessionId, earlier->id}});
        hub->sendToDevice(earlier->hostDeviceId, protocol::wireName(SignalingMessageType::SessionEnded),
                          {{protocol::member::sessionId, earlier->id},
                           {protocol::member::viewerDeviceId, earlier->viewerDeviceId},
                           {protocol::member::hostDeviceId, earlier->hostDeviceId}});
    }
    // The second insert's result is returned whatever the withdrawal did.
    return store->insertSession(record);
}

std::optional<SessionRecord> HttpApi::pendingSessionFor(const QJsonObject &body, const ApiRequest &request,
                                                        ApiResult *response)
{
    // Only authentication happens here; the party the caller must act for is known once the
    // session is loaded.
    const auto caller = authenticate(request, response);
    if (!caller)
        return std::nullopt;
    bool failed = false;
    const QString sessionId = text(body, protocol::member::sessionId);
    auto record = sessionId.isEmpty() ? std::nullopt : store->session(sessionId, &failed);
    if (failed) {
        *response = internalError();
        return std::nullopt;
    }
    if (!record) {
        *response = failure(Status::NotFound, QStringLiteral("Unknown session."));
        return std::nullopt;
    }
    // Only the host answers a request; the viewer cannot accept its own.
    if (!actsFor(*caller, record->hostDeviceId, request, response))
        return std::nullopt;
    // The body must name both devices of the stored session. Without this check, a host could
    // answer with a session ID whose devices differ from the ones it names.
    if (record->hostDeviceId != deviceIdMember(body, protocol::member::hostDeviceId)
        || record->viewerDeviceId != deviceIdMember(body, protocol::member::viewerDeviceId)) {
        *response = failure(Status::Forbidden, QStringLiteral("The session does not belong to these devices."));
        return std::nullopt;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A pending record older than pendingRequestSeconds is expired in the store here, and refused
    // as no longer waiting, even when no sweep has run yet.
    if (record->state == QLatin1String("pending") && record->createdAt.secsTo(now) >= pendingRequestSeconds) {
        store->expirePendingSessions(now.addSecs(-pendingRequestSeconds));
        record->state = QStringLiteral("expired");
    }
    if (record->state != QLatin1String("pending")) {
        *response = failure(Status::Conflict, QStringLiteral("The session is no longer waiting for an answer."));
        return std::nullopt;
    }
    return record;
}

ApiResult HttpApi::acceptSession(const QJsonObject &body, const ApiRequest &request)
{
    ApiResult response;
    auto record = pendingSessionFor(body, request, &response);
    if (!record)
        return response;
    std::optional<protocol::KeyOffer> offer;
    if (!readKeyOffer(body, &offer))
        return failure(Status::BadRequest, QStringLiteral("The e2e member is malformed."));
    bool failed = false;
    // The session names its host, so a host that is missing or cannot be read is a server error
    // rather than a 404.
    const auto host = store->device(record->hostDeviceId, &failed);
    if (failed || !host)
        return internalError();
    const QJsonObject granted = normalizePermissions(body.value(protocol::member::permissions));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Conflict means the session left the pending state between the check above and this update,
    // for example through another answer.
    switch (store->activateSession(record->id, granted, now)) {
    case IStore::Result::Ok:
        break;
    case IStore::Result::Conflict:
        return failure(Status::Conflict, QStringLiteral("The session is no longer waiting for an answer."));
    default:
        return internalError();
    }
    record->state = QStringLiteral("active");
    record->grantedPermissions = granted;
    record->acceptedAt = now;
    // The hub is told of the active session before the viewer hears of the acceptance.
    hub->trackActiveSession(*record);
    QJsonObject accepted{{protocol::member::sessionId, record->id},
                         {protocol::member::permissions, granted},
                         {QStringLiteral("host_device"), record->hostDeviceId},
                         {protocol::member::hostPublicKey, QString::fromLatin1(host->publicKey.toBase64())}};
    if (offer)
        accepted.insert(protocol::member::e2e, offer->toJson());
    hub->sendToDevice(record->viewerDeviceId, protocol::wireName(SignalingMessageType::AcceptRequest), accepted);
    log::info(QStringLiteral("sessions"), QStringLiteral("Session accepted."),
              {{protocol::member::sessionId, record->id}, {protocol::member::permissions, granted}});
    return json({{protocol::member::sessionId, record->id},
                 {QStringLiteral("state"), record->state},
                 {protocol::member::permissions, granted}});
}

ApiResult HttpApi::rejectSession(const QJsonObject &body, const ApiRequest &request)
{
    ApiResult response;
    auto record = pendingSessionFor(body, request, &response);
    if (!record)
        return response;
    // The reason is trimmed and cut to maxReasonLength before it is stored and relayed.
    const QString reason = text(body, protocol::member::reason).left(maxReasonLength);
    switch (store->rejectSession(record->id, reason, QDateTime::currentDateTimeUtc())) {
    case IStore::Result::Ok:
        break;
    case IStore::Result::Conflict:
        return failure(Status::Conflict, QStringLiteral("The session is no longer waiting for an answer."));
    default:
        return internalError();
    }
    hub->sendToDevice(record->viewerDeviceId, protocol::wireName(SignalingMessageType::RejectRequest),
                        {{protocol::member::sessionId, record->id}, {protocol::member::reason, reason}});
    log::info(QStringLiteral("sessions"), QStringLiteral("Session rejected."),
              {{protocol::member::sessionId, record->id}});
    return json({{protocol::member::sessionId, record->id}, {QStringLiteral("state"), QStringLiteral("rejected")}});
}

ApiResult HttpApi::authProviders(const QJsonObject &, const ApiRequest &)
{
    // The client ID is disclosed only when Google sign-in is enabled and configured; otherwise it
    // is empty.
    const bool googleEnabled = settings.googleEnabled && !settings.googleClientId.isEmpty();
    const QJsonObject google{{QStringLiteral("enabled"), googleEnabled},
                             {QStringLiteral("client_id"), googleEnabled ? settings.googleClientId : QString()},
                             {QStringLiteral("scopes"), QJsonArray::fromStringList(settings.googleScopes)}};
    return json({{QStringLiteral("providers"),
                  QJsonObject{{QStringLiteral("google"), google},
                              {QStringLiteral("email"), QJsonObject{{QStringLiteral("enabled"), true}}}}}});
}

ApiResult HttpApi::issueToken(const AccountRecord &account, const QString &message, Status status)
{
    // Only the token's digest is stored, and the raw token appears in this answer alone.
    const QString token = generateToken();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (store->insertToken(tokenDigest(token), account.id, now, now.addDays(settings.tokenLifetimeDays))
        != IStore::Result::Ok)
        return internalError();
    return json({{QStringLiteral("token"), token},
                 {QStringLiteral("email"), account.email},
                 {protocol::member::message, message}},
                status);
}

void HttpApi::login(const QJsonObject &body, const ApiRequest &request, const Reply &reply)
{
    const QString email = text(body, QStringLiteral("email"));
    // No account has a longer e-mail (registration refuses it). Such text is
    // refused before the throttle would remember it or a password check
    // would be queued for it.
    if (email.size() > maxEmailLength)
        return reply(wrongCredentials());
    const QString password = body.value(QStringLiteral("password")).toString();
    // The throttle and the in-progress set use the lower-cased e-mail, so case variants share one
    // limit.
    const QString limitKey = email.toLower();
    const QString address = request.remoteAddress.toString();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (const LoginThrottle::Wait wait = loginFailures.wait(limitKey, address, now); wait.seconds > 0) {
        const QString text = wait.byAddress
                                 ? QStringLiteral("Too many failed sign-in attempts from this address. Try again in %1 seconds.")
                                 : QStringLiteral("Too many failed sign-in attempts for this e-mail. Try again in %1 seconds.");
        return reply(retryLater(Status::TooManyRequests, text.arg(wait.seconds), wait.seconds));
    }
    // Only one password check runs per e-mail at a time, and the completion callback removes the
    // entry.
    if (signInsChecking.contains(limitKey))
        return reply(retryLater(Status::TooManyRequests,
                                QStringLiteral("A sign-in for this e-mail is being checked. Try again in 1 second."), 1));
    bool failed = false;
    const auto account = store->accountByEmail(email, &failed);
    if (failed)
        return reply(internalError());
    if (passwords.isFull())
        return reply(passwordsBusy());
    signInsChecking.insert(limitKey);
    // An unknown e-mail still queues a check, against an empty hash. Unknown accounts and wrong
    // passwords then pass through the same failure path and the same answer.
    passwords.verify(password, account ? account->passwordHash : QString(),
                       [this, account, limitKey, address, reply](bool valid) {
                           signInsChecking.remove(limitKey);
                           reply(signInChecked(account, valid, limitKey, address));
                       });
}

ApiResult HttpApi::signInChecked(const std::optional<AccountRecord> &account, bool valid, const QString &limitKey,
                                 const QString &address)
{
    // A failure is recorded for unknown accounts as well as wrong passwords, against both the
    // e-mail and the address.
    if (!account || !valid) {
        loginFailures.recordFailure(limitKey, address, QDateTime::currentDateTimeUtc());
        log::warning(QStringLiteral("auth"), QStringLiteral("Sign-in failed."));
        return wrongCredentials();
    }
    // A success is recorded against the e-mail key only; the address is not passed.
    loginFailures.recordSuccess(limitKey);
    log::info(QStringLiteral("auth"), QStringLiteral("Signed in."),
              {{QStringLiteral("account_id"), QString::number(account->id)}});
    return issueToken(*account, QStringLiteral("Signed in successfully."), Status::Ok);
}

void HttpApi::registerAccount(const QJsonObject &body, const ApiRequest &, const Reply &reply)
{
    const QString email = text(body, QStringLiteral("email"));
    const QString password = body.value(QStringLiteral("password")).toString();
    if (!isPlausibleEmail(email))
        return reply(failure(Status::BadRequest, QStringLiteral("Enter a valid e-mail address.")));
    // Characters are counted as code points, so a character outside the Basic Multilingual Plane
    // counts once. For example, eight emoji meet the minimum of 8.
    const qsizetype length = password.toUcs4().size();
    if (length < minPasswordLength)
        return reply(failure(Status::BadRequest, QStringLiteral("The password must have at least 8 characters.")));
    if (length > maxPasswordLength)
        return reply(failure(Status::BadRequest, QStringLiteral("The password must have at most 1024 characters.")));
    bool failed = false;
    // Checking before hashing spares the hash work for a known e-mail. A registration that races
    // this one is still caught when the insert conflicts.
    const bool exists = store->accountByEmail(email, &failed).has_value();
    if (failed)
        return reply(internalError());
    if (exists)
        return reply(duplicateAccount());
    if (passwords.isFull())
        return reply(passwordsBusy());
    passwords.hash(password, [this, email, reply](const QString &hash) { reply(createAccount(email, hash)); });
}

ApiResult HttpApi::createAccount(const QString &email, const QString &passwordHash)
{
    // The code takes an empty hash as a failed hash, and no account is created from it.
    if (passwordHash.isEmpty())
        return internalError();
    AccountRecord account{0, email, passwordHash, QDateTime::currentDateTimeUtc()};
    switch (store->insertAccount(email, passwordHash, account.createdAt, &account.id)) {
    case IStore::Result::Ok:
        break;
    case IStore::Result::Conflict:
        // Another registration of the e-mail got there while this one hashed.
        return duplicateAccount();
    default:
        return internalError();
    }
    log::info(QStringLiteral("auth"), QStringLiteral("Account created."),
              {{QStringLiteral("account_id"), QString::number(account.id)}});
    return issueToken(account, QStringLiteral("Account created successfully."), Status::Created);
}

ApiResult HttpApi::appVersion(const QJsonObject &, const ApiRequest &)
{
    return json({{QStringLiteral("latest_version"), settings.latestVersion},
                 {QStringLiteral("download_exe"), settings.downloadExe},
                 {QStringLiteral("download_msi"), settings.downloadMsi}});
}

} // namespace mirel::server
