/*
 * Works out the server connection caps that a load run needs: the run's links plus a fixed HTTP
 * allowance, compared with the ServerSettings defaults. config() holds only the caps that must
 * rise, and notes() turns that same object into report lines.
 */
#include "connectionlimits.h"

#include "serversettings.h"

namespace mirel::serverload {

ConnectionLimits ConnectionLimits::forLinks(int links)
{
    ConnectionLimits limits;
    // For example, 500 links need 532 connections.
    limits.needed = links + httpAllowance;
    return limits;
}

QJsonObject ConnectionLimits::config() const
{
    const server::ServerSettings defaults;
    QJsonObject config;
    // A cap is raised only when the need is strictly above the default, so a need equal to the
    // default is left out.
    if (needed > defaults.maxConnections)
        config.insert(QStringLiteral("max_connections"), needed);
    if (needed > defaults.maxConnectionsPerAddress)
        config.insert(QStringLiteral("max_connections_per_address"), needed);
    return config;
}

QStringList ConnectionLimits::notes() const
{
    QStringList lines;
    const QJsonObject raised = config();
    for (auto it = raised.constBegin(); it != raised.constEnd(); ++it)
        lines << QStringLiteral("server config %1 raised to %2 for this run (every link comes from 127.0.0.1)")
                     .arg(it.key())
                     .arg(it.value().toInt());
    return lines;
}

} // namespace mirel::serverload
