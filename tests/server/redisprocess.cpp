#include "redisprocess.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTcpServer>

#include <hiredis/hiredis.h>

#include <csignal>
#include <vector>

namespace mirel::servertest {
namespace {

// A port nobody listens on right now; the server may still lose it to
// another process before it binds, and then start() tries another one.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

RedisProcess::RedisProcess() = default;

RedisProcess::~RedisProcess()
{
    stop();
}

QString RedisProcess::url() const
{
    return QStringLiteral("redis://127.0.0.1:%1").arg(listenPort);
}

bool RedisProcess::isRunning() const
{
    return process && process->state() == QProcess::Running;
}

bool RedisProcess::start(int timeoutMs)
{
    if (isRunning()) {
        errorText = QStringLiteral("redis-server is already running.");
        return false;
    }
    if (!folder.isValid()) {
        errorText = QStringLiteral("No temporary folder for redis-server: %1").arg(folder.errorString());
        return false;
    }
    // A restart keeps its port: the clients under test come back to it.
    const bool firstStart = listenPort == 0;
    for (int tries = 0; tries < (firstStart ? 3 : 1); ++tries) {
        if (firstStart)
            listenPort = freeLoopbackPort();
        if (startOnce(timeoutMs))
            return true;
    }
    return false;
}

bool RedisProcess::startOnce(int timeoutMs)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("redis-server"));
    if (program.isEmpty()) {
        errorText = QStringLiteral("redis-server was not found (scripts/setup installs it).");
        return false;
    }
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setWorkingDirectory(folder.path());
    process->start(program, {QStringLiteral("--port"), QString::number(listenPort),
                             QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("--save"), QString(), QStringLiteral("--appendonly"), QStringLiteral("no"),
                             QStringLiteral("--dir"), folder.path(), QStringLiteral("--logfile"), QString(),
                             QStringLiteral("--daemonize"), QStringLiteral("no")});
    QByteArray output;
    const QDeadlineTimer deadline(timeoutMs);
    while (!output.contains("Ready to accept connections") && !deadline.hasExpired()
           && process->state() != QProcess::NotRunning) {
        process->waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 100))));
        output += process->readAll();
    }
    if (output.contains("Ready to accept connections"))
        return true;
    errorText = QStringLiteral("redis-server did not start on port %1: %2")
                    .arg(listenPort)
                    .arg(QString::fromLocal8Bit(output.right(2000)));
    stop();
    return false;
}

void RedisProcess::stop(int timeoutMs)
{
    if (!isRunning())
        return;
    resume(); // a stopped process takes no SIGTERM
    process->terminate();
    if (!process->waitForFinished(timeoutMs)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

void RedisProcess::pause()
{
    if (isRunning() && !paused && ::kill(pid_t(process->processId()), SIGSTOP) == 0)
        paused = true;
}

void RedisProcess::resume()
{
    if (isRunning() && paused && ::kill(pid_t(process->processId()), SIGCONT) == 0)
        paused = false;
}

QVariant RedisProcess::command(const QByteArrayList &arguments) const
{
    redisContext *connection = redisConnectWithTimeout("127.0.0.1", listenPort, timeval{5, 0});
    if (!connection || connection->err) {
        redisFree(connection);
        return {};
    }
    redisSetTimeout(connection, timeval{10, 0});
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const QByteArray &argument : arguments) {
        argv.push_back(argument.constData());
        lengths.push_back(size_t(argument.size()));
    }
    auto *reply = static_cast<redisReply *>(
        redisCommandArgv(connection, int(argv.size()), argv.data(), lengths.data()));
    QVariant result;
    if (reply && reply->type == REDIS_REPLY_INTEGER)
        result = qint64(reply->integer);
    else if (reply && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS))
        result = QByteArray(reply->str, qsizetype(reply->len));
    freeReplyObject(reply);
    redisFree(connection);
    return result;
}

} // namespace mirel::servertest
