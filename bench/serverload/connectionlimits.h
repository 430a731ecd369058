#pragma once

#include <QJsonObject>
#include <QStringList>

namespace mirel::serverload {

// The server's connection caps a run needs. Every link of the benchmark comes
// from 127.0.0.1, so a run past the server's default caps raises those two
// members, and only when it must; a second setup writes the same members
// into each instance's config.
class ConnectionLimits
{
public:
    // Room for the HTTP connections of registration and session setup.
    static constexpr int httpAllowance = 32;

    static ConnectionLimits forLinks(int links);

    // The config members to set: empty when the defaults suffice.
    QJsonObject config() const;
    // One line per raised member, for the report.
    QStringList notes() const;

private:
    int needed = 0;
};

} // namespace mirel::serverload
