/*
 * Turns a bearer token into a Google account or a refusal, and calls the caller's callback once
 * either way. verify() runs the cheap parse() first and then asks the key set for a fresh key of
 * the token's id. With no such key, the token and its callback are queued and a fetch is asked
 * for; onKeysFetched() drains that queue when the key set signals. check() verifies the signature
 * and then the claims against the current clock. Every refusal goes through refuse(), which logs
 * the reason before answering.
 */
#include "googleidtokenverifier.h"

#include "googlekeyset.h"
#include "logger.h"

#include <QDateTime>

namespace mirel::server {

GoogleIdTokenVerifier::GoogleIdTokenVerifier(QString clientId, const QUrl &keysUrl, QObject *parent)
    : QObject(parent), clientId(std::move(clientId)), keySet(new GoogleKeySet(keysUrl, this))
{
    connect(keySet, &GoogleKeySet::fetchFinished, this, &GoogleIdTokenVerifier::onKeysFetched);
}

GoogleIdTokenVerifier::~GoogleIdTokenVerifier() = default;

void GoogleIdTokenVerifier::verify(QByteArrayView token, Done done)
{
    QString refusal;
    const auto parsed = GoogleIdToken::parse(token, &refusal);
    if (!parsed) {
        refuse(refusal, done);
        return;
    }
    if (EVP_PKEY *key = keySet->freshKey(parsed->keyId())) {
        check(*parsed, key, done);
        return;
    }
    // Waiting is pointless when no fetch is running and none may start yet, since no
    // fetchFinished() would ever come. The token is therefore refused now, with the reason
    // refuseWithoutKey() picks.
    if (!keySet->isFetching() && !keySet->mayFetch()) {
        refuseWithoutKey(done);
        return;
    }
    if (waiting.size() >= size_t(maxWaitingChecks)) {
        refuse(QStringLiteral("busy"), done);
        return;
    }
    // fetch() does nothing while a fetch already runs, but the queued token is still answered: the
    // running fetch emits fetchFinished() when it ends.
    waiting.emplace_back(*parsed, std::move(done));
    keySet->fetch();
}

void GoogleIdTokenVerifier::onKeysFetched()
{
    // Taken first: a caller's callback may start another check.
    const auto ready = std::exchange(waiting, {});
    for (const auto &[token, done] : ready) {
        if (EVP_PKEY *key = keySet->freshKey(token.keyId()))
            check(token, key, done);
        else
            refuseWithoutKey(done);
    }
}

void GoogleIdTokenVerifier::check(const GoogleIdToken &token, EVP_PKEY *key, const Done &done)
{
    if (!token.signatureVerifies(key)) {
        refuse(QStringLiteral("signature"), done);
        return;
    }
    QString refusal;
    auto account = token.account(clientId, QDateTime::currentSecsSinceEpoch(), &refusal);
    if (!account) {
        refuse(refusal, done);
        return;
    }
    done(std::move(account));
}

void GoogleIdTokenVerifier::refuseWithoutKey(const Done &done)
{
    // Fresh keys that lack this id mean the token names a key the set does not hold. Absent or
    // expired keys mean the last fetch did not succeed.
    refuse(keySet->isFresh() ? QStringLiteral("unknown key") : QStringLiteral("keys unavailable"), done);
}

void GoogleIdTokenVerifier::refuse(const QString &reason, const Done &done)
{
    log::warning(QStringLiteral("google"), QStringLiteral("Google ID token refused."),
                 {{QStringLiteral("reason"), reason}});
    done(std::nullopt);
}

} // namespace mirel::server
