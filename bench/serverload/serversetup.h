#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace mirel::serverload {

// The servers one row of the benchmark runs against. A setup may have several
// instances sharing one store; devices are placed on them by index, so the
// two parties of a session may sit on different instances.
class ServerSetup
{
public:
    virtual ~ServerSetup() = default;

    // The row's name in the table.
    virtual QString name() const = 0;
    // Starts everything for a run with this many signaling links at once.
    // Returns false with *error on failure.
    virtual bool start(int links, QString *error) = 0;
    // Stops everything; safe to call more than once.
    virtual void stop() = 0;

    virtual int instanceCount() const = 0;
    virtual QUrl baseUrl(int instance) const = 0;
    virtual QUrl signalingUrl(int instance, const QString &deviceId) const = 0;
    // The server processes, for their CPU time and memory.
    virtual QList<qint64> processIds() const = 0;
    // What the setup changed from a default server, said with the results.
    virtual QStringList notes() const = 0;
};

} // namespace mirel::serverload
