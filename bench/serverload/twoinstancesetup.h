/*
 * Declares the two-instance server setup, which owns the PostgreSQL and Redis processes and a
 * fixed pair of server processes for its whole life.
 */
#pragma once

#include "serversetup.h"

#include <array>
#include <memory>

namespace mirel::servertest {
class PostgresProcess;
class RedisProcess;
}

namespace mirel::testsupport {
class ServerProcess;
}

namespace mirel::serverload {

// Two corvane-server instances on loopback ports sharing one PostgreSQL
// database and one Redis broker, all three started here for the run.
class TwoInstanceSetup : public ServerSetup
{
public:
    TwoInstanceSetup();
    ~TwoInstanceSetup() override;

    QString name() const override { return QStringLiteral("two instances, PostgreSQL + Redis"); }
    bool start(int links, QString *error) override;
    void stop() override;
    int instanceCount() const override { return int(servers.size()); }
    QUrl baseUrl(int instance) const override;
    QUrl signalingUrl(int instance, const QString &deviceId) const override;
    QList<qint64> processIds() const override;
    QStringList notes() const override { return changes; }

private:
    // Split out of start so that it can stop everything after either step fails; each returns
    // false with *error set.
    bool startBackingServices(QString *error);
    bool startServers(int links, QString *error);

    std::unique_ptr<servertest::PostgresProcess> postgres;
    std::unique_ptr<servertest::RedisProcess> redis;
    // Its size fixes instanceCount at 2.
    std::array<std::unique_ptr<testsupport::ServerProcess>, 2> servers;
    // The limit notes prefixed per instance, plus a note on how CPU and memory are summed.
    QStringList changes;
};

} // namespace mirel::serverload
