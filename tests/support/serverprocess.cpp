/*
 * Starts the server executable as a child process on the loopback address and tracks it for a
 * test. start() builds the command line from the data folder, an optional JSON config written to
 * disk, and the extra and TLS arguments. It then reads the merged output until a JSON log line
 * announces the listening port. readOutput() appends every byte to capturedOutput and cuts
 * complete lines out of pendingLine to find that announcement. The port learned on the first start
 * is asked for again on later starts, and when the process finishes its output is checked for a
 * sanitizer report.
 */
#include "serverprocess.h"
#include "sanitizerreport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrlQuery>

#include <cstdio>

namespace mirel::testsupport {

namespace {

// Under AddressSanitizer freed memory waits in a quarantine of up to 256 MiB
// before it is reused, so the resident size the memory tests read would
// count what the server let go. A small quarantine still catches a use after
// free soon after it.
QProcessEnvironment serverEnvironment()
{
    // Starts from this process's whole environment, so the child inherits paths and any sanitizer
    // settings; only ASAN_OPTIONS is changed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // When the variable is absent or empty the server keeps the default quarantine; appending
    // after a colon keeps the caller's other options.
    if (!asanOptions.isEmpty())
        environment.insert(QStringLiteral("ASAN_OPTIONS"), asanOptions + QStringLiteral(":quarantine_size_mb=16"));
    return environment;
}

} // namespace

ServerProcess::ServerProcess(const QString &dataDir)
{
    // An empty dataDir gives a fresh QTemporaryDir held by tempDir, which is removed with this
    // object; a given folder is created with its parents and is never removed here.
    if (dataDir.isEmpty()) {
        tempDir = std::make_unique<QTemporaryDir>();
        dataFolder = tempDir->path();
    } else {
        dataFolder = dataDir;
        QDir().mkpath(dataFolder);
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
    serverConfig = config;
}

void ServerProcess::setExtraArguments(const QStringList &arguments)
{
    extraArguments = arguments;
}

QString ServerProcess::executablePath() const
{
    // Candidates are tried in order of precedence: an explicit executable path, then the
    // configured binary directory, then two paths relative to the test binary.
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
    // The first candidate that is an executable regular file wins and is returned as a canonical
    // path, with the "/../" parts and symlinks resolved.
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    // Falls back to a PATH search, which gives an empty string when nothing is found; start()
    // treats that as failure.
    return QStandardPaths::findExecutable(QStringLiteral("corvane-server"));
}

QString ServerProcess::databasePath() const
{
    return dataFolder + QStringLiteral("/corvane-server.sqlite");
}

void ServerProcess::setTls(const QString &certificateFile, const QString &keyFile)
{
    tlsArguments = {QStringLiteral("--tls-cert"), certificateFile, QStringLiteral("--tls-key"), keyFile};
}

QUrl ServerProcess::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(tlsArguments.isEmpty() ? "http" : "https").arg(listenPort));
}

QUrl ServerProcess::signalingUrl(const QString &deviceId) const
{
    QUrl url(QStringLiteral("%1://127.0.0.1:%2/ws/signaling").arg(tlsArguments.isEmpty() ? "ws" : "wss").arg(listenPort));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("device_id"), deviceId);
    // QUrlQuery percent-encodes the device id, so a device "a b" gives "...?device_id=a%20b".
    url.setQuery(query);
    return url;
}

bool ServerProcess::isRunning() const
{
    // process is null until the first start, so the null check must come first.
    return process && process->state() == QProcess::Running;
}

qint64 ServerProcess::residentBytes() const
{
    if (!isRunning())
        return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(process->processId()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // For "VmRSS:    21344 kB" the text after the six-character key trims to "21344 kB", its first
    // token is parsed, and 21344 * 1024 = 21856256 bytes is returned; an unparsable token gives 0.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) // "VmRSS:    21344 kB"
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

void ServerProcess::readOutput()
{
    // Called both on readyRead and after the process finished, so it also runs with no new bytes.
    const QByteArray bytes = process->readAll();
    capturedOutput += bytes;
    // The flag is read once per test program, so setting the variable mid-run changes nothing.
    static const bool echo = qEnvironmentVariableIsSet("CORVANE_SERVER_ECHO");
    if (echo)
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    // pendingLine keeps a partial line across reads, so a JSON record split over two reads is
    // parsed whole.
    pendingLine += bytes;
    qsizetype newline;
    while ((newline = pendingLine.indexOf('\n')) >= 0) {
        const QByteArray line = pendingLine.left(newline);
        pendingLine.remove(0, newline + 1);
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // Only the first announcement sets the port, because listenPort is reset to 0 before each
        // start; fields {"port": 41234} give listenPort 41234. Non-JSON lines parse to an empty
        // object and are skipped.
        if (listenPort == 0 && entry.value(QStringLiteral("message")).toString() == QLatin1String("Server listening."))
            listenPort = quint16(entry.value(QStringLiteral("fields")).toObject().value(QStringLiteral("port")).toInt());
    }
}

bool ServerProcess::start(int timeoutMs)
{
    if (isRunning()) {
        errorText = QStringLiteral("The server is already running.");
        return false;
    }
    const QString program = executablePath();
    if (program.isEmpty()) {
        errorText = QStringLiteral("corvane-server was not found (set CORVANE_BIN_DIR or CORVANE_SERVER_BIN).");
        return false;
    }
    // On the first start listenPort is 0 and the server picks a free port; afterwards it holds the
    // port learned before.
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(listenPort),
                          QStringLiteral("--database"), databasePath()};
    if (!serverConfig.isEmpty()) {
        // The file is rewritten on every start, so a setConfig() call between runs takes effect.
        const QString configPath = dataFolder + QStringLiteral("/corvane-server.json");
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(QJsonDocument(serverConfig).toJson()) < 0) {
            errorText = QStringLiteral("Cannot write the config file %1.").arg(configPath);
            return false;
        }
        arguments << QStringLiteral("--config") << configPath;
    }
    arguments << extraArguments << tlsArguments;

    // Keeping the wanted port lets a failed start restore it, so a retry asks for the same port
    // again.
    const quint16 wantedPort = listenPort;
    // Cleared so the new run's announcement is detected and a partial line from the last run is
    // dropped; capturedOutput is kept, so output() and logLinesAbout() span every run of this
    // object.
    listenPort = 0;
    pendingLine.clear();
    process = std::make_unique<QProcess>();
    // Merging puts stderr, including sanitizer reports, into the same captured stream that is
    // searched for the port.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The process is the context object, so both connections go away with it when the next start
    // replaces it.
    QObject::connect(process.get(), &QProcess::readyRead, process.get(), [this]() { readOutput(); });
    // A server that dies during a test (a sanitizer halts it at its first report) fails that test.
    QObject::connect(process.get(), &QProcess::finished, process.get(), [this]() {
        readOutput();
        failOnSanitizerReport(QStringLiteral("corvane-server"), capturedOutput);
    });
    process->setProcessEnvironment(serverEnvironment());
    process->start(program, arguments);
    if (!process->waitForStarted(timeoutMs)) {
        errorText = QStringLiteral("Cannot start %1: %2").arg(program, process->errorString());
        listenPort = wantedPort;
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    // Waits in slices bounded by the deadline and stops early if the server exits; the floor of 1
    // ms keeps an expired deadline from passing -1, which would wait forever.
    while (listenPort == 0 && process->state() == QProcess::Running && !deadline.hasExpired())
        process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    // Drains bytes that arrived after the loop's last wait.
    readOutput();
    if (listenPort == 0) {
        // Only the last 4000 bytes of output are quoted to keep the message short.
        errorText = QStringLiteral("The server did not report listening. Output:\n%1")
                          .arg(QString::fromUtf8(capturedOutput.right(4000)));
        process->kill();
        // The finished handler still runs during this wait, so a sanitizer report in this output
        // also fails the test.
        process->waitForFinished(3000);
        listenPort = wantedPort;
        return false;
    }
    return true;
}

bool ServerProcess::stop(int timeoutMs)
{
    if (!isRunning())
        return false;
    process->terminate();
    const bool finished = process->waitForFinished(timeoutMs);
    if (!finished) {
        // A server that outlived the timeout is killed, and the result is then false whatever its
        // exit.
        process->kill();
        process->waitForFinished(3000);
    }
    return finished && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

int ServerProcess::logLinesAbout(const QString &message, const QString &deviceId) const
{
    int count = 0;
    // The whole output is parsed again on each call; lines that are not JSON count nothing.
    for (const QByteArray &line : capturedOutput.split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        count += record.value(QStringLiteral("message")).toString() == message
                 && record.value(QStringLiteral("fields")).toObject().value(QStringLiteral("device_id")).toString() == deviceId;
    }
    return count;
}

} // namespace mirel::testsupport
