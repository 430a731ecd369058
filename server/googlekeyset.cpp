/*
 * Keeps Google's signing keys by id and refreshes them over HTTP when a token needs one. fetch()
 * starts at most one GET at a time, bounded by a whole-answer timer and by watchSize().
 * onReplyFinished() turns the answer into a map through parseKeys() and stores it with a deadline
 * from lifetimeSeconds(). It emits fetchFinished() on success and on failure alike, and a failed
 * fetch leaves the earlier keys and their deadline in place. freshKey() answers only while that
 * deadline holds, and sinceFetchStarted keeps fetches at least minLifetimeSeconds apart.
 */
#include "googlekeyset.h"

#include "logger.h"
#include "rsajwk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace mirel::server {
namespace {

const QString kCategory = QStringLiteral("google");

} // namespace

GoogleKeySet::GoogleKeySet(const QUrl &url, QObject *parent)
    : QObject(parent), url(url), network(new QNetworkAccessManager(this))
{
}

GoogleKeySet::~GoogleKeySet() = default;

EVP_PKEY *GoogleKeySet::freshKey(const QString &keyId) const
{
    if (!isFresh())
        return nullptr;
    const auto found = keys.find(keyId);
    return found == keys.end() ? nullptr : found->second.get();
}

bool GoogleKeySet::isFresh() const
{
    // An empty map never counts as fresh, whatever the deadline says.
    return !keys.empty() && !freshUntil.hasExpired();
}

bool GoogleKeySet::mayFetch() const
{
    // An invalid timer means no fetch has ever started, so the first fetch is always allowed.
    return !sinceFetchStarted.isValid() || sinceFetchStarted.hasExpired(minLifetimeSeconds * 1000);
}

void GoogleKeySet::fetch()
{
    if (isFetching() || !mayFetch())
        return;
    // Started before the request is sent, so a fetch that fails still counts toward the spacing
    // mayFetch() enforces.
    sinceFetchStarted.start();
    // Cleared so that an abort reason left by an earlier reply is not reported for this one.
    abortReason.clear();
    QNetworkRequest request(url);
    request.setTransferTimeout(fetchTimeoutMs);
    QNetworkReply *reply = network->get(request);
    running = reply;
    // The transfer timeout only bounds silence; this bounds the whole answer.
    QTimer::singleShot(fetchTimeoutMs, reply, [this, reply]() {
        // Set before abort() so that onReplyFinished() reports "timeout" rather than a plain
        // network error.
        abortReason = QStringLiteral("timeout");
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) { watchSize(reply, received, total); });
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { onReplyFinished(reply); });
}

void GoogleKeySet::watchSize(QNetworkReply *reply, qint64 received, qint64 total)
{
    // The declared size stops the download before its body; the received
    // count stops one that declared nothing.
    if (reply->isFinished() || (received <= maxAnswerBytes && total <= maxAnswerBytes))
        return;
    abortReason = QStringLiteral("too large");
    reply->abort();
}

qint64 GoogleKeySet::lifetimeSeconds(const QByteArray &cacheControl)
{
    qint64 maxAge = -1;
    bool mayStore = true;
    // For "public, max-age=19845, must-revalidate" maxAge is 19845, which lies within 60..86400
    // and is used as it is. "max-age=5" gives 60 and "max-age=999999" gives 86400. "no-cache", or
    // no max-age at all, gives 60.
    for (const QByteArray &part : cacheControl.split(',')) {
        const QByteArray directive = part.trimmed().toLower();
        if (directive == "no-store" || directive == "no-cache")
            mayStore = false;
        else if (directive.startsWith("max-age=")) {
            bool ok = false;
            // mid(8) skips the text "max-age=". A non-number or a negative value leaves maxAge as
            // it was, and a later valid directive overrides an earlier one.
            const qint64 value = directive.mid(8).toLongLong(&ok);
            if (ok && value >= 0)
                maxAge = value;
        }
    }
    if (!mayStore || maxAge < 0)
        return minLifetimeSeconds;
    return std::clamp(maxAge, minLifetimeSeconds, maxLifetimeSeconds);
}

void GoogleKeySet::onReplyFinished(QNetworkReply *reply)
{
    // deleteLater() rather than delete, because this runs from the reply's own finished signal.
    reply->deleteLater();
    // Cleared before fetchFinished() is emitted, so anything run from that signal sees no fetch
    // running.
    running.clear();
    QString problem = abortReason;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (problem.isEmpty() && reply->error() != QNetworkReply::NoError)
        problem = QStringLiteral("network");
    else if (problem.isEmpty() && status != 200)
        problem = QStringLiteral("status %1").arg(status);
    std::optional<Keys> fetched;
    if (problem.isEmpty())
        fetched = parseKeys(reply->read(maxAnswerBytes + 1), &problem);
    if (fetched) {
        const qint64 lifetime = lifetimeSeconds(reply->rawHeader("Cache-Control"));
        keys = std::move(*fetched);
        // The deadline is set only on success; a failed fetch keeps the old one, and the keys go
        // stale when it passes.
        freshUntil.setRemainingTime(lifetime * 1000);
        log::info(kCategory, QStringLiteral("Google keys fetched."),
                  {{QStringLiteral("keys"), int(keys.size())}, {QStringLiteral("lifetime_seconds"), lifetime}});
    } else {
        log::warning(kCategory, QStringLiteral("Google keys unavailable."), {{QStringLiteral("reason"), problem}});
    }
    Q_EMIT fetchFinished();
}

std::optional<GoogleKeySet::Keys> GoogleKeySet::parseKeys(const QByteArray &answer, QString *problem)
{
    if (answer.size() > maxAnswerBytes) {
        *problem = QStringLiteral("too large");
        return std::nullopt;
    }
    // Invalid JSON, a non-object, or a missing "keys" member all yield an empty list here, which
    // ends as "no usable keys".
    const QJsonArray list = QJsonDocument::fromJson(answer).object().value(QStringLiteral("keys")).toArray();
    if (list.size() > maxKeys) {
        *problem = QStringLiteral("too many keys");
        return std::nullopt;
    }
    // Keys of other kinds or sizes are passed over: the set may carry them.
    Keys parsed;
    for (const QJsonValue &entry : list) {
        const QJsonObject jwk = entry.toObject();
        const QString keyId = jwk.value(QStringLiteral("kid")).toString();
        // Only the first key with a given id is kept. Entries without an id could never be looked
        // up, so they are skipped.
        if (keyId.isEmpty() || parsed.count(keyId))
            continue;
        if (protocol::PKey key = rsaKeyFromJwk(jwk))
            parsed.emplace(keyId, std::move(key));
    }
    if (parsed.empty()) {
        *problem = QStringLiteral("no usable keys");
        return std::nullopt;
    }
    return parsed;
}

} // namespace mirel::server
