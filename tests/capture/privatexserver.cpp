#include "privatexserver.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>

PrivateXServer::~PrivateXServer()
{
    // A gentle end lets the server remove its lock file and socket.
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(5000))
        kill();
}

bool PrivateXServer::start(const QStringList &extraArguments, int displayNumber)
{
    kill();
    QStringList arguments;
    if (displayNumber >= 0)
        arguments << QStringLiteral(":%1").arg(displayNumber);
    // -displayfd writes the display number to stdout once clients can connect.
    arguments << QStringLiteral("-displayfd") << QStringLiteral("1") << QStringLiteral("-screen") << QStringLiteral("0")
              << screen << QStringLiteral("-nolisten") << QStringLiteral("tcp") << QStringLiteral("-noreset")
              << extraArguments;
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Goes with the test if the test dies before its clean-up.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start(QStringLiteral("Xvfb"), arguments);
    const QDeadlineTimer deadline(10000);
    while (!process->canReadLine() && !deadline.hasExpired() && process->state() != QProcess::NotRunning)
        process->waitForReadyRead(100);
    bool ok = false;
    displayIndex = process->readLine().trimmed().toInt(&ok);
    return ok;
}

void PrivateXServer::kill()
{
    if (!process)
        return;
    process->kill();
    process->waitForFinished(5000);
    process.reset();
}
