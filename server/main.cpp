// corvane-server: the Corvane reference server.
#include "corvaneserver.h"
#include "logger.h"
#include "serversettings.h"
#include "storefactory.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Socket pair linking the signal handler to the event loop: the handler writes to element 1 and
// the notifier reads element 0.
int signalPipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    // Only write is called here, since this runs inside a signal handler; the signal number
    // travels as the byte.
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace mirel::server;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_SERVER_VERSION));

    ServerSettings settings;
    // A returned exit code ends the program before the log handler, the signal pipe or the server
    // are set up.
    if (const auto exitCode = parseCommandLine(QCoreApplication::arguments(), &settings))
        return *exitCode;
    log::installQtMessageHandler();

    // SIGINT and SIGTERM reach the event loop through a socket pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        log::error(QStringLiteral("app"), QStringLiteral("Cannot create the signal pipe."));
        return 1;
    }
    // Fires inside the event loop once a byte is readable, where logging and quitting can be done.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&]() {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        log::info(QStringLiteral("app"), QStringLiteral("Shutdown requested."),
                  {{QStringLiteral("signal"), int(byte)}});
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls interrupted by these signals instead of letting them fail
    // with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // A signal during startup leaves its byte in the pipe, and the notifier handles it once
    // app.exec runs.
    CorvaneServer server(settings);
    QString errorText;
    if (!server.start(&errorText)) {
        log::error(QStringLiteral("app"), QStringLiteral("Server failed to start."),
                   {{QStringLiteral("error"), errorText}});
        return 1;
    }
    log::info(QStringLiteral("app"), QStringLiteral("Server listening."),
              {{QStringLiteral("host"), server.settings().listenAddress.toString()},
               {QStringLiteral("port"), int(server.port())},
               {QStringLiteral("database"), databaseForLog(server.settings().databasePath)},
               {QStringLiteral("session_grace_seconds"), server.settings().sessionGraceSeconds},
               {QStringLiteral("device_auth"), deviceAuthText(server.settings().deviceAuthRequired)},
               {QStringLiteral("tls"), !server.settings().tlsCertificatePath.isEmpty()},
               {QStringLiteral("version"), QStringLiteral(CORVANE_SERVER_VERSION)}});
    // Returns after quit is called from the notifier; the server is then stopped before the final
    // log line.
    const int exitCode = app.exec();
    server.stop();
    log::info(QStringLiteral("app"), QStringLiteral("Server stopped."));
    return exitCode;
}
