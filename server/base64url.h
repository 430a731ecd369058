#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace mirel::server {

// Unpadded base64url as tokens and key sets carry it; std::nullopt for any
// character outside its alphabet (padding included) or an impossible length.
std::optional<QByteArray> decodeBase64Url(QByteArrayView text);

} // namespace mirel::server
