#include "privatexserver.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>

PrivateXServer::~PrivateXServer()
{
    // A gentle end lets the server remove its lock file and socket.
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000))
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
              << m_screen << QStringLiteral("-nolisten") << QStringLiteral("tcp") << QStringLiteral("-noreset")
              << extraArguments;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Goes with the test if the test dies before its clean-up.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start(QStringLiteral("Xvfb"), arguments);
    const QDeadlineTimer deadline(10000);
    while (!m_process->canReadLine() && !deadline.hasExpired() && m_process->state() != QProcess::NotRunning)
        m_process->waitForReadyRead(100);
    bool ok = false;
    m_displayNumber = m_process->readLine().trimmed().toInt(&ok);
    return ok;
}

void PrivateXServer::kill()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
}
