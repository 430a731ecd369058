#pragma once

#include "googleidtoken.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace mirel::server {

class GoogleKeySet;

// Decides whether a bearer token is a Google ID token for this server's
// client id. The cheap checks of the token's form come first; a check that
// needs keys not yet fetched waits for the fetch. A refused token is logged
// with the reason only, never with any part of its value.
class GoogleIdTokenVerifier : public QObject
{
    Q_OBJECT

public:
    // Checks waiting for a key fetch; past this many a token is refused at once.
    static constexpr int maxWaitingChecks = 256;

    using Done = std::function<void(std::optional<GoogleIdToken::Account>)>;

    GoogleIdTokenVerifier(QString clientId, const QUrl &keysUrl, QObject *parent = nullptr);
    ~GoogleIdTokenVerifier() override;

    // Calls done exactly once, before returning or when the keys arrive,
    // with the token's account or std::nullopt; never once the verifier is gone.
    void verify(QByteArrayView token, Done done);

private:
    void check(const GoogleIdToken &token, EVP_PKEY *key, const Done &done);
    void refuseWithoutKey(const Done &done);
    void refuse(const QString &reason, const Done &done);
    void onKeysFetched();

    QString clientId;
    GoogleKeySet *keySet;
    std::vector<std::pair<GoogleIdToken, Done>> waiting;
};

} // namespace mirel::server
