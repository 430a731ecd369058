#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QUrlQuery>

#include <optional>

namespace mirel::server {

// An HTTP request as the API sees it, with no socket behind it: what the
// HTTP server parsed, or what a test or a fuzzer makes up.
struct ApiRequest {
    QByteArray method;                            // upper case: "GET", "POST", ...
    // Percent-encoded with unreserved characters plain: QUrl's form, which is
    // also what QNetworkAccessManager sends. No query without a "?".
    QByteArray path;
    std::optional<QByteArray> query;              // without the "?"
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent, repeats kept
    QByteArray body;
    QHostAddress remoteAddress;

    // Path and query as the client sent them: what a device signs.
    QByteArray pathAndQuery() const;
    QUrlQuery queryItems() const;
};

} // namespace mirel::server
