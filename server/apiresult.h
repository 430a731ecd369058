#pragma once

#include <QByteArray>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QList>
#include <QPair>

namespace mirel::server {

// An API answer: a status, a JSON object and the headers beyond the JSON
// content type, in the order they are sent.
struct ApiResult {
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
    QJsonObject body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

} // namespace mirel::server
