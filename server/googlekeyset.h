#pragma once

#include "protocol/openssl/opensslkeys.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace mirel::server {

// Google's published signing keys (a JWKS), fetched on demand and kept for
// as long as the answer's Cache-Control allows. Everything the answer could
// make this server do is bounded: its size, its time and its number of keys.
class GoogleKeySet : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 maxAnswerBytes = 64 * 1024;
    static constexpr int fetchTimeoutMs = 10000;
    static constexpr int maxKeys = 32;
    // Also the least time between two fetches: shorter lifetimes (and
    // answers that forbid storing) count as this long, so that tokens
    // arriving right after a fetch are not refused for want of a fetch.
    static constexpr qint64 minLifetimeSeconds = 60;
    static constexpr qint64 maxLifetimeSeconds = 24 * 60 * 60;

    explicit GoogleKeySet(const QUrl &url, QObject *parent = nullptr);
    ~GoogleKeySet() override;

    // The key of that id while the keys are fresh; null otherwise.
    EVP_PKEY *freshKey(const QString &keyId) const;
    bool isFresh() const;
    bool isFetching() const { return !running.isNull(); }
    // No fetch is started within minLifetimeSeconds of the previous one, so
    // tokens naming unknown keys cannot make this server hammer Google.
    bool mayFetch() const;
    // Starts a fetch unless one runs or the last one is too recent;
    // fetchFinished() follows whatever the outcome.
    void fetch();

    // How long an answer with this Cache-Control header may be used.
    static qint64 lifetimeSeconds(const QByteArray &cacheControl);

Q_SIGNALS:
    void fetchFinished();

private:
    using Keys = std::map<QString, protocol::PKey>;

    void watchSize(QNetworkReply *reply, qint64 received, qint64 total);
    void onReplyFinished(QNetworkReply *reply);
    static std::optional<Keys> parseKeys(const QByteArray &answer, QString *problem);

    QUrl url;
    QNetworkAccessManager *network;
    QPointer<QNetworkReply> running;
    QString abortReason;
    Keys keys;
    QDeadlineTimer freshUntil; // expired until the first good answer
    QElapsedTimer sinceFetchStarted;
};

} // namespace mirel::server
