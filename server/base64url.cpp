#include "base64url.h"

#include <algorithm>

namespace mirel::server {

std::optional<QByteArray> decodeBase64Url(QByteArrayView text)
{
    const auto inAlphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    // One character left over cannot encode a whole byte.
    if (text.size() % 4 == 1 || !std::all_of(text.begin(), text.end(), inAlphabet))
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::Base64UrlEncoding
                                                                          | QByteArray::OmitTrailingEquals
                                                                          | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

} // namespace mirel::server
