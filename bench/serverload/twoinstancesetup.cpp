/*
 * Runs the benchmark against two server processes that share one PostgreSQL database and one Redis
 * broker. start brings up the backing services first and then both instances pointed at them; stop
 * takes everything down in the reverse direction. Instance indices 0 and 1 select the two servers.
 */
#include "twoinstancesetup.h"

#include "connectionlimits.h"
#include "postgresprocess.h"
#include "redisprocess.h"
#include "serverprocess.h"

namespace mirel::serverload {

namespace {

// The database both instances are given through --database.
const QString databaseName = QStringLiteral("corvane_load");

} // namespace

TwoInstanceSetup::TwoInstanceSetup()
    : postgres(std::make_unique<servertest::PostgresProcess>()),
      redis(std::make_unique<servertest::RedisProcess>())
{
    for (auto &server : servers)
        server = std::make_unique<testsupport::ServerProcess>();
}

TwoInstanceSetup::~TwoInstanceSetup()
{
    stop();
}

bool TwoInstanceSetup::start(int links, QString *error)
{
    // Whatever started before a failure is stopped at once, not left to the next setup's run.
    if (startBackingServices(error) && startServers(links, error))
        return true;
    stop();
    return false;
}

bool TwoInstanceSetup::startBackingServices(QString *error)
{
    QString whyNot;
    // The process must start before the database is created on it; whyNot carries whichever step
    // failed into the error.
    if (!postgres->start(&whyNot) || !postgres->createDatabase(databaseName, &whyNot)) {
        *error = QStringLiteral("PostgreSQL cannot run here: %1").arg(whyNot);
        return false;
    }
    if (!redis->start()) {
        *error = QStringLiteral("Redis cannot run here: %1").arg(redis->lastError());
        return false;
    }
    return true;
}

bool TwoInstanceSetup::startServers(int links, QString *error)
{
    // Each instance may be handed any share of the links, so each gets room for all of them.
    const ConnectionLimits limits = ConnectionLimits::forLinks(links);
    for (size_t i = 0; i < servers.size(); ++i) {
        testsupport::ServerProcess &server = *servers.at(i);
        server.setConfig(limits.config());
        // Both instances get the same database and broker URLs, which is what makes them share one
        // store.
        server.setExtraArguments({QStringLiteral("--database"), postgres->url(databaseName),
                                  QStringLiteral("--broker"), redis->url()});
        if (!server.start()) {
            *error = QStringLiteral("instance %1: %2").arg(i + 1).arg(server.lastError());
            return false;
        }
    }
    // The notes are replaced only once both instances are up.
    changes.clear();
    for (const QString &line : limits.notes())
        changes << QStringLiteral("on each instance: %1").arg(line);
    changes << QStringLiteral("server CPU and memory are the two instances' summed; PostgreSQL and Redis "
                              "are not counted there, only in how busy the cores were");
    return true;
}

void TwoInstanceSetup::stop()
{
    // The instances go before the services they hold connections to.
    for (auto &server : servers) {
        if (server->isRunning())
            server->stop();
    }
    redis->stop();
    postgres->stop();
}

QUrl TwoInstanceSetup::baseUrl(int instance) const
{
    // std::array::at throws std::out_of_range for any index other than 0 or 1.
    return servers.at(size_t(instance))->baseUrl();
}

QUrl TwoInstanceSetup::signalingUrl(int instance, const QString &deviceId) const
{
    return servers.at(size_t(instance))->signalingUrl(deviceId);
}

QList<qint64> TwoInstanceSetup::processIds() const
{
    QList<qint64> ids;
    for (const auto &server : servers) {
        // Instances reporting a process id of 0 are left out.
        if (const qint64 id = server->processId())
            ids << id;
    }
    return ids;
}

} // namespace mirel::serverload
