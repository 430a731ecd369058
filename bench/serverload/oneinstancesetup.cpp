/*
 * Runs the benchmark against a single server process. start sizes that process's config for the
 * expected link count and keeps the resulting notes, and every instance index maps to that one
 * process.
 */
#include "oneinstancesetup.h"

#include "connectionlimits.h"
#include "serverprocess.h"

namespace mirel::serverload {

OneInstanceSetup::OneInstanceSetup()
    : server(std::make_unique<testsupport::ServerProcess>())
{
}

OneInstanceSetup::~OneInstanceSetup()
{
    stop();
}

bool OneInstanceSetup::start(int links, QString *error)
{
    const ConnectionLimits limits = ConnectionLimits::forLinks(links);
    server->setConfig(limits.config());
    // The notes are kept even when the start below fails.
    changes = limits.notes();
    if (!server->start()) {
        *error = server->lastError();
        return false;
    }
    return true;
}

void OneInstanceSetup::stop()
{
    if (server->isRunning())
        server->stop();
}

QUrl OneInstanceSetup::baseUrl(int) const
{
    return server->baseUrl();
}

QUrl OneInstanceSetup::signalingUrl(int, const QString &deviceId) const
{
    return server->signalingUrl(deviceId);
}

QList<qint64> OneInstanceSetup::processIds() const
{
    // A process id of 0 yields an empty list.
    const qint64 id = server->processId();
    return id ? QList<qint64>{id} : QList<qint64>{};
}

} // namespace mirel::serverload
