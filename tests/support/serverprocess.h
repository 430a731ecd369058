#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace mirel::testsupport {

// Runs the built corvane-server on 127.0.0.1 for a test.
//
//   ServerProcess server;               // temporary database folder
//   QVERIFY2(server.start(), qPrintable(server.lastError()));
//   QUrl api = server.baseUrl();        // "http://127.0.0.1:PORT"
//   server.stop();                      // SIGTERM, clean shutdown
//   QVERIFY(server.start());            // same port, same database
//
// The executable is found through CORVANE_SERVER_BIN, then
// CORVANE_BIN_DIR/server/corvane-server, then next to the test's build tree,
// then PATH. With CORVANE_SERVER_ECHO set, the server's output is copied to
// stderr as it arrives. The first start picks a free port (--listen 127.0.0.1:0); later
// starts ask for the same port again (Qt listens with SO_REUSEADDR, so the
// port is normally free at once). The destructor kills a running server.
class ServerProcess
{
public:
    // dataDir: folder for the database (created if needed); empty means a
    // temporary folder owned by this object.
    explicit ServerProcess(const QString &dataDir = QString());
    ~ServerProcess();

    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Written as the server's --config file before each start; an empty
    // object means no config file.
    void setConfig(const QJsonObject &config);
    // Extra command-line arguments, e.g. {"--session-grace", "0.5"}.
    void setExtraArguments(const QStringList &arguments);
    // Serves HTTPS and WSS with these PEM files from the next start on.
    void setTls(const QString &certificateFile, const QString &keyFile);

    // Starts the server and waits (at most timeoutMs) for its "Server
    // listening." log line. Returns false with lastError() on failure.
    bool start(int timeoutMs = 10000);
    // Asks the server to stop (SIGTERM) and waits; kills it after timeoutMs.
    // Returns true when it exited normally with code 0.
    bool stop(int timeoutMs = 5000);
    bool isRunning() const;

    quint16 port() const { return listenPort; }
    QUrl baseUrl() const;                       // http://127.0.0.1:PORT (https with TLS)
    QUrl signalingUrl(const QString &deviceId) const; // ws://.../ws/signaling?device_id=... (wss with TLS)
    QString databasePath() const;
    QString executablePath() const;
    QString lastError() const { return errorText; }
    // Everything the server wrote to stdout and stderr so far (JSON lines).
    QByteArray output() const { return capturedOutput; }
    // How many of its log lines carry the message with the device's
    // "device_id" among their fields.
    int logLinesAbout(const QString &message, const QString &deviceId) const;
    // The running server's resident memory (VmRSS from /proc) in bytes; 0
    // when it is not running.
    qint64 residentBytes() const;
    // The running server's process id; 0 when it is not running.
    qint64 processId() const { return isRunning() ? process->processId() : 0; }

private:
    void readOutput();

    std::unique_ptr<QTemporaryDir> tempDir;
    QString dataFolder;
    QJsonObject serverConfig;
    QStringList extraArguments;
    QStringList tlsArguments;
    std::unique_ptr<QProcess> process;
    quint16 listenPort = 0;
    QByteArray capturedOutput;
    QByteArray pendingLine;
    QString errorText;
};

} // namespace mirel::testsupport
