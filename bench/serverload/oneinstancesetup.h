/*
 * Declares the one-process server setup, which owns its server process and reports through notes()
 * what start recorded.
 */
#pragma once

#include "serversetup.h"

#include <memory>

namespace mirel::testsupport {
class ServerProcess;
}

namespace mirel::serverload {

// One corvane-server on a loopback port with a temporary SQLite database.
class OneInstanceSetup : public ServerSetup
{
public:
    OneInstanceSetup();
    ~OneInstanceSetup() override;

    QString name() const override { return QStringLiteral("one instance, SQLite"); }
    bool start(int links, QString *error) override;
    void stop() override;
    int instanceCount() const override { return 1; }
    QUrl baseUrl(int instance) const override;
    QUrl signalingUrl(int instance, const QString &deviceId) const override;
    QList<qint64> processIds() const override;
    QStringList notes() const override { return changes; }

private:
    // Created once in the constructor; start and stop act on this same process.
    std::unique_ptr<testsupport::ServerProcess> server;
    // Filled by start from the connection limits; empty until then.
    QStringList changes;
};

} // namespace mirel::serverload
