#pragma once

#include <QString>

namespace mirel::testsupport {

// A throw-away certificate authority and a server certificate it signed for
// 127.0.0.1, made with the openssl command in a folder the caller owns.
struct TestCertificates {
    QString authorityFile;   // the CA's certificate (PEM)
    QString certificateFile; // the server's certificate (PEM)
    QString keyFile;         // the server's private key (PEM)

    // Empty files and a reason in errorText when openssl failed.
    static TestCertificates create(const QString &folder, QString *errorText);
    bool isValid() const { return !keyFile.isEmpty(); }
};

} // namespace mirel::testsupport
