#pragma once

#include <QByteArrayList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

namespace mirel::servertest {

// Runs Debian's redis-server for a test on a free loopback port, keeping
// nothing on disk (no snapshots, no append-only file; its folder is
// temporary).
//
//   RedisProcess redis;
//   if (!redis.start())
//       QSKIP(qPrintable(redis.lastError()));
//   redis.url();          // "redis://127.0.0.1:PORT"
//   redis.stop();         // and start() again: the same port, an empty store
//
// The destructor stops a running server.
class RedisProcess
{
public:
    RedisProcess();
    ~RedisProcess();

    RedisProcess(const RedisProcess &) = delete;
    RedisProcess &operator=(const RedisProcess &) = delete;

    // Starts the server and waits (at most timeoutMs) until it accepts
    // connections. Returns false with lastError() on failure.
    bool start(int timeoutMs = 10000);
    // SIGTERM, then a kill after timeoutMs.
    void stop(int timeoutMs = 5000);
    // Freezes the process (SIGSTOP) and lets it go on (SIGCONT): its
    // connections stay open and answer nothing meanwhile.
    void pause();
    void resume();
    bool isRunning() const;

    quint16 port() const { return listenPort; }
    QString url() const;
    QString lastError() const { return errorText; }

    // Runs one command on a connection of its own: the reply's text for a
    // string or status, its value (qint64) for an integer, an invalid
    // QVariant for nil, an error or no answer.
    QVariant command(const QByteArrayList &arguments) const;

private:
    bool startOnce(int timeoutMs);

    QTemporaryDir folder;
    std::unique_ptr<QProcess> process;
    quint16 listenPort = 0;
    bool paused = false;
    QString errorText;
};

} // namespace mirel::servertest
