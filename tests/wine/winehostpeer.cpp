/*
 * Runs the host side of a session under Wine. prepareWine makes this peer's own prefix and points
 * the peer's data directory at the client's AppData folder inside it. startClient and startProbe
 * then launch Windows programs through scripts/wine-run, with an environment built from that
 * prefix, so prepareWine must come first. The probe writes a report file in the profile folder;
 * probeReport reads it on every call, and startProbe waits on it. stopWine ends the client, then
 * the probe, then the prefix.
 */
#include "winehostpeer.h"

#include "tempprofile.h"
#include "wait.h"

#include <QDir>

#include <csignal>
#include <sys/prctl.h>

using mirel::testsupport::WinePrefix;

namespace {

const QString wineRun = QStringLiteral(CORVANE_SOURCE_DIR "/scripts/wine-run");

QString windowsProgram(const QString &relativePath)
{
    return QStringLiteral(CORVANE_WINDOWS_BUILD_DIR "/") + relativePath;
}

// The toolchain cache that scripts/wine-run takes Qt's DLLs from, as this
// test's own user has it: the prefix's environment moves HOME.
QString windowsCache()
{
    const QString chosen = qEnvironmentVariable("CORVANE_WINDOWS_CACHE");
    if (!chosen.isEmpty())
        return chosen;
    // Used only when XDG_CACHE_HOME is unset. It is read here from the test's own environment,
    // before the prefix's environment replaces HOME, giving for example
    // /home/u/.cache/corvane/windows.
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + QStringLiteral("/.cache"));
    return cacheHome + QStringLiteral("/corvane/windows");
}

} // namespace

WineHostPeer::WineHostPeer(const QString &name)
    : EndToEndPeer(name)
{
}

WineHostPeer::~WineHostPeer()
{
    // The same teardown as an explicit stopWine, so a peer dropped without one still ends its Wine
    // programs.
    stopWine();
}

QString WineHostPeer::probeReportPath() const
{
    return profile().root() + QStringLiteral("/probe-report.txt");
}

QProcessEnvironment WineHostPeer::wineEnvironment() const
{
    // Dereferences prefix, so this needs a successful prepareWine beforehand.
    QProcessEnvironment environment = prefix->environment();
    environment.insert(QStringLiteral("DISPLAY"), display());
    environment.insert(QStringLiteral("CORVANE_WINEPREFIX"), prefix->path());
    environment.insert(QStringLiteral("CORVANE_WINDOWS_CACHE"), windowsCache());
    // Wine finds the prefix's server by a socket under TMPDIR: the client,
    // which gets the profile's environment first, must look where the prefix's
    // own clean-up does.
    environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
    return environment;
}

QString WineHostPeer::clientDataFolder() const
{
    // QStandardPaths::AppDataLocation: %APPDATA%\<organisation>\<application>.
    return prefix->roamingAppData() + QStringLiteral("/Corvane/Corvane");
}

bool WineHostPeer::prepareWine()
{
    prefix = std::make_unique<WinePrefix>();
    if (!prefix->isValid()) {
        setLastError(QStringLiteral("No Wine prefix: %1").arg(prefix->error()));
        return false;
    }
    // The client's log and audit data live inside the prefix, so the data directory can only be
    // set once the prefix exists.
    setDataDirectory(clientDataFolder());
    return true;
}

bool WineHostPeer::startClient(const QUrl &serverUrl)
{
    // wine-run is the program started, and the Windows executable is its argument.
    return launch(wineRun, {windowsProgram(QStringLiteral("src/corvane.exe"))}, serverUrl, wineEnvironment());
}

bool WineHostPeer::startProbe(const QRect &geometry, int timeoutMs)
{
    probe = std::make_unique<QProcess>();
    probe->setProcessEnvironment(wineEnvironment());
    probe->setProcessChannelMode(QProcess::MergedChannels);
    // Goes with the test if the test dies before its clean-up.
    probe->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The report path goes to the probe as a Windows path on the Z: drive, then the geometry
    // follows, for example 860 120 466 580.
    probe->start(wineRun, {windowsProgram(QStringLiteral("tests/wine/win/corvane-probe-window.exe")),
                           WinePrefix::windowsPath(probeReportPath()), QString::number(geometry.x()),
                           QString::number(geometry.y()), QString::number(geometry.width()),
                           QString::number(geometry.height())});
    // Stops early if the probe exits, and checks again so that a probe that died without reporting
    // fails with its merged output.
    if (!waitUntil([&] { return probeReport().present || probe->state() == QProcess::NotRunning; }, timeoutMs, 100)
        || !probeReport().present) {
        setLastError(QStringLiteral("The probe window did not come up: %1").arg(QString::fromUtf8(probe->readAll())));
        return false;
    }
    return true;
}

ProbeReport WineHostPeer::probeReport() const
{
    // Read fresh from the file each time, so callers polling it see each new report.
    return ProbeReport::read(probeReportPath());
}

QString WineHostPeer::clientLogTail(int lines) const
{
    if (!prefix)
        return {};
    const QStringList all =
        QString::fromUtf8(mirel::testsupport::readFile(clientDataFolder() + QStringLiteral("/logs/client.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // qMax keeps the start at 0 when the log has fewer lines than asked; with 10 lines and a
    // request for 30, all 10 come back.
    return all.mid(qMax(0, int(all.size()) - lines)).join(QLatin1Char('\n'));
}

void WineHostPeer::stopWine()
{
    // The order matters: the client and the probe first, while the prefix whose server they run
    // under still exists.
    stopClient();
    if (probe && probe->state() != QProcess::NotRunning) {
        probe->kill();
        probe->waitForFinished(3000);
    }
    probe.reset();
    // Wine's own services and whatever the programs left go with the prefix's server.
    prefix.reset();
}
