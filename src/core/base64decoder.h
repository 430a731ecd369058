#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace mirel::core {

// Strict standard Base64 ("=" padding required for the last group), several
// times faster than QByteArray's decoder, which dominated the viewer's cost
// per frame. Nothing for anything that is not well-formed.
std::optional<QByteArray> decodeBase64(QByteArrayView text);
std::optional<QByteArray> decodeBase64(QStringView text);

} // namespace mirel::core
