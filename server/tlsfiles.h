#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace mirel::server {

// The server's certificate chain and key, read from the operator's PEM files
// into the configuration each accepted TLS connection uses.
class TlsFiles
{
public:
    // std::nullopt with a reason in errorText when a file cannot be read or
    // is not PEM of the expected kind. A key of another certificate shows in
    // the first handshake.
    static std::optional<QSslConfiguration> load(const QString &certificatePath, const QString &keyPath,
                                                 QString *errorText);
};

} // namespace mirel::server
