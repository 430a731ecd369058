#include "serverprocess.h"
#include "sanitizerreport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUrlQuery>

#include <cstdio>

namespace mirel::testsupport {

ServerProcess::ServerProcess(const QString &dataDir)
{
    if (dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_tempDir->path();
    } else {
        m_dataDir = dataDir;
        QDir().mkpath(m_dataDir);
    }
}

ServerProcess::~ServerProcess()
{
    // A clean stop rather than a kill: a sanitized server checks for leaks as it exits.
    if (isRunning())
        stop();
}

void ServerProcess::setConfig(const QJsonObject &config)
{
    m_config = config;
}

void ServerProcess::setExtraArguments(const QStringList &arguments)
{
    m_extraArguments = arguments;
}

QString ServerProcess::executablePath() const
{
    QStringList candidates;
    const QString explicitPath = qEnvironmentVariable("CORVANE_SERVER_BIN");
    if (!explicitPath.isEmpty())
        candidates << explicitPath;
    const QString binDir = qEnvironmentVariable("CORVANE_BIN_DIR");
    if (!binDir.isEmpty())
        candidates << binDir + QStringLiteral("/server/corvane-server");
    // Tests live in <build>/tests/<module>/; the server in <build>/server/.
    const QString appDir = QCoreApplication::applicationDirPath();
    candidates << appDir + QStringLiteral("/../../server/corvane-server")
               << appDir + QStringLiteral("/../server/corvane-server");
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("corvane-server"));
}

QString ServerProcess::databasePath() const
{
    return m_dataDir + QStringLiteral("/corvane-server.sqlite");
}

QUrl ServerProcess::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl ServerProcess::signalingUrl(const QString &deviceId) const
{
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws/signaling").arg(m_port));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("device_id"), deviceId);
    url.setQuery(query);
    return url;
}

bool ServerProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 ServerProcess::residentBytes() const
{
    if (!isRunning())
        return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process->processId()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) // "VmRSS:    21344 kB"
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

void ServerProcess::readOutput()
{
    const QByteArray bytes = m_process->readAll();
    m_output += bytes;
    static const bool echo = qEnvironmentVariableIsSet("CORVANE_SERVER_ECHO");
    if (echo)
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    m_pendingLine += bytes;
    qsizetype newline;
    while ((newline = m_pendingLine.indexOf('\n')) >= 0) {
        const QByteArray line = m_pendingLine.left(newline);
        m_pendingLine.remove(0, newline + 1);
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (m_port == 0 && entry.value(QStringLiteral("message")).toString() == QLatin1String("Server listening."))
            m_port = quint16(entry.value(QStringLiteral("fields")).toObject().value(QStringLiteral("port")).toInt());
    }
}

bool ServerProcess::start(int timeoutMs)
{
    if (isRunning()) {
        m_lastError = QStringLiteral("The server is already running.");
        return false;
    }
    const QString program = executablePath();
    if (program.isEmpty()) {
        m_lastError = QStringLiteral("corvane-server was not found (set CORVANE_BIN_DIR or CORVANE_SERVER_BIN).");
        return false;
    }
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                          QStringLiteral("--database"), databasePath()};
    if (!m_config.isEmpty()) {
        const QString configPath = m_dataDir + QStringLiteral("/corvane-server.json");
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(QJsonDocument(m_config).toJson()) < 0) {
            m_lastError = QStringLiteral("Cannot write the config file %1.").arg(configPath);
            return false;
        }
        arguments << QStringLiteral("--config") << configPath;
    }
    arguments << m_extraArguments;

    const quint16 wantedPort = m_port;
    m_port = 0;
    m_pendingLine.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(m_process.get(), &QProcess::readyRead, m_process.get(), [this]() { readOutput(); });
    // A server that dies during a test (a sanitizer halts it at its first report) fails that test.
    QObject::connect(m_process.get(), &QProcess::finished, m_process.get(), [this]() {
        readOutput();
        failOnSanitizerReport(QStringLiteral("corvane-server"), m_output);
    });
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_lastError = QStringLiteral("Cannot start %1: %2").arg(program, m_process->errorString());
        m_port = wantedPort;
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (m_port == 0 && m_process->state() == QProcess::Running && !deadline.hasExpired())
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    readOutput();
    if (m_port == 0) {
        m_lastError = QStringLiteral("The server did not report listening. Output:\n%1")
                          .arg(QString::fromUtf8(m_output.right(4000)));
        m_process->kill();
        m_process->waitForFinished(3000);
        m_port = wantedPort;
        return false;
    }
    return true;
}

bool ServerProcess::stop(int timeoutMs)
{
    if (!isRunning())
        return false;
    m_process->terminate();
    const bool finished = m_process->waitForFinished(timeoutMs);
    if (!finished) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    return finished && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

} // namespace mirel::testsupport
