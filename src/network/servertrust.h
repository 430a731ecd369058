#pragma once

#include <QString>

namespace mirel::network {

// Extra certificate authorities for a self-hosted server whose certificate no
// system authority signed. They are added to the process's default TLS
// configuration, which the HTTP requests and the signaling link both use;
// everything else about certificate checking stays as strict as before.
class ServerTrust {
public:
    // Adds the PEM certificates of caFile. False with a reason in errorText
    // when the file cannot be read or holds no certificate.
    static bool addAuthorities(const QString &caFile, QString *errorText);
};

} // namespace mirel::network
