/*
 * Drives one side of the end-to-end test: an Xvfb display, a client process on it with its own
 * temporary profile, and xdotool runs for window lookup and input. startDisplay comes before
 * startClient, because launch points the client's DISPLAY at this display. Window, audit and log
 * queries then read the running client's windows and the JSON and log files in its data folder.
 * Screenshots come straight from the XCB capturer. stopClient ends the process and checks its
 * output for a sanitizer report, and the destructor calls it too.
 */
#include "peer.h"

#include "capture/xcb/xcbscreencapturer.h"
#include "wait.h"
#include "windowplaces.h"
#include "sanitizerreport.h"

#include <QJsonDocument>

#include <csignal>
#include <utility>
#include <sys/prctl.h>

using mirel::capture::XcbScreenCapturer;
using mirel::testsupport::builtProgram;
using mirel::testsupport::countMessages;
using mirel::testsupport::readFile;
using mirel::testsupport::readJsonLines;

namespace {

// Each xdotool run gets this long; one still running afterwards is killed and counts as failed.
constexpr int xdotoolTimeoutMs = 5000;

// Audit records name their event in the event_type field.
QString eventOf(const QJsonObject &record)
{
    return record.value(QStringLiteral("event_type")).toString();
}

} // namespace

EndToEndPeer::EndToEndPeer(const QString &name)
    : peerName(name)
{
}

EndToEndPeer::~EndToEndPeer()
{
    stopClient();
}

bool EndToEndPeer::startDisplay()
{
    // The size of a common laptop screen: the main window's minimum fits.
    xserver.setScreen(QStringLiteral("1366x768x24"));
    // On failure the reason is kept for lastError and nothing else starts.
    if (!xserver.start()) {
        errorText = QStringLiteral("Xvfb for the %1 did not start.").arg(peerName);
        return false;
    }
    return true;
}

bool EndToEndPeer::startClient(const QUrl &serverUrl)
{
    return launch(builtProgram(QStringLiteral("src/corvane")), {}, serverUrl, {});
}

bool EndToEndPeer::launch(const QString &program, const QStringList &arguments, const QUrl &serverUrl,
                          const QProcessEnvironment &extra)
{
    // The environment starts from the temporary profile's, so each peer keeps its own config and
    // logs; extra is inserted last and so overrides the entries before it.
    QProcessEnvironment environment = tempProfile.environment();
    environment.insert(QStringLiteral("DISPLAY"), display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("CORVANE_SERVER_URL"), serverUrl.toString());
    environment.insert(extra);
    client = std::make_unique<QProcess>();
    client->setProcessEnvironment(environment);
    // Merged channels put stderr into the same stream that clientOutput and the sanitizer check
    // read.
    client->setProcessChannelMode(QProcess::MergedChannels);
    // Goes with the test if the test dies before its clean-up.
    client->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    client->start(program, arguments);
    // This only proves the process launched; waitUntilReady checks that the client is actually up.
    if (!client->waitForStarted(10000)) {
        errorText = QStringLiteral("corvane for the %1 did not start: %2").arg(peerName, client->errorString());
        return false;
    }
    return true;
}

void EndToEndPeer::stopClient()
{
    if (!client)
        return;
    // A polite terminate comes first, and kill follows only if the client is still running after 3
    // s.
    if (client->state() != QProcess::NotRunning) {
        client->terminate();
        if (!client->waitForFinished(3000)) {
            client->kill();
            client->waitForFinished(3000);
        }
    }
    // Also a client that died on its own: a sanitizer halts it at its first report.
    mirel::testsupport::failOnSanitizerReport(QStringLiteral("corvane (%1)").arg(peerName), client->readAll());
    // Once reset, clientOutput returns an empty string and a second stopClient returns at once.
    client.reset();
}

QString EndToEndPeer::clientOutput() const
{
    // readAll consumes what it returns, so each call yields only the output since the previous
    // read.
    return client ? QString::fromUtf8(client->readAll()) : QString();
}

QString EndToEndPeer::publicId() const
{
    // The key "device.public_id" is looked up as one flat name; a missing or unreadable file
    // yields an empty string.
    const QJsonObject config = QJsonDocument::fromJson(readFile(dataFolder + QStringLiteral("/config.json"))).object();
    return config.value(QStringLiteral("device.public_id")).toString();
}

// The steps are checked in order, each with the full timeout, so the whole wait can reach four
// timeouts; the first step missing names the error.
bool EndToEndPeer::waitUntilReady(int timeoutMs)
{
    QString missing;
    if (!waitForClientLog(QStringLiteral("Device registration completed."), timeoutMs))
        missing = QStringLiteral("its device registration");
    else if (!waitForClientLog(QStringLiteral("Signaling connected."), timeoutMs))
        missing = QStringLiteral("its signaling link");
    else if (waitForWindow(QStringLiteral("Corvane"), timeoutMs) == 0)
        missing = QStringLiteral("its main window");
    // The one-time code's line moves the connect bar down: the places in it
    // hold once the code has arrived, which a slow start delays past the window.
    else if (!waitForAudit(QStringLiteral("support_code_regenerated"), 1, timeoutMs))
        missing = QStringLiteral("its one-time code");
    if (!missing.isEmpty())
        errorText = QStringLiteral("The %1 lacks %2.").arg(peerName, missing);
    return missing.isEmpty();
}

bool EndToEndPeer::askForSession(quint64 mainWindow, const QString &deviceId) const
{
    // && stops at the first failed step, so nothing is typed when focus or the click failed.
    return focus(mainWindow) && click(mainWindow, windowplaces::addressInput) && typeText(deviceId)
           && pressKey(QStringLiteral("Return"));
}

// Runs xdotool against this peer's display. It succeeds only on a normal exit with code 0, and
// output is filled only when the run finished in time.
bool EndToEndPeer::xdotool(const QStringList &arguments, QString *output) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(xdotoolTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The title is anchored with ^ and $ so a search for "Corvane" does not also match "Corvane
// Session"; --pid keeps the search to this client's windows. No running client means no windows.
QStringList EndToEndPeer::visibleWindows(const QString &title) const
{
    if (!client)
        return {};
    QString output;
    // xdotool exits with 1 when nothing matches; the output is empty then.
    xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(client->processId()), QStringLiteral("--name"),
             QLatin1Char('^') + title + QLatin1Char('$')},
            &output);
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

quint64 EndToEndPeer::waitForWindow(const QString &title, int timeoutMs) const
{
    QStringList windows;
    waitUntil([&] { return !(windows = visibleWindows(title)).isEmpty(); }, timeoutMs, 100);
    // Returns the first window id found, or 0 when none appeared before the timeout.
    return windows.isEmpty() ? 0 : windows.first().toULongLong();
}

bool EndToEndPeer::waitForWindowGone(const QString &title, int timeoutMs) const
{
    return waitUntil([&] { return visibleWindows(title).isEmpty(); }, timeoutMs, 100);
}

// Parses the --shell lines such as X=12 and WIDTH=800, ignoring any other line; a failed run gives
// an empty rectangle.
QRect EndToEndPeer::windowGeometry(quint64 window) const
{
    QString output;
    if (!xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)}, &output))
        return {};
    QRect geometry;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (line.startsWith(QLatin1String("X=")))
            geometry.moveLeft(value);
        else if (line.startsWith(QLatin1String("Y=")))
            geometry.moveTop(value);
        else if (line.startsWith(QLatin1String("WIDTH=")))
            geometry.setWidth(value);
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            geometry.setHeight(value);
    }
    return geometry;
}

QPoint EndToEndPeer::windowPosition(quint64 window) const
{
    return windowGeometry(window).topLeft();
}

bool EndToEndPeer::focus(quint64 window) const
{
    // Without a window manager nobody else gives a window the keyboard.
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

bool EndToEndPeer::click(quint64 window, QPoint at) const
{
    // With --window the coordinates are relative to the window, and the click with button 1 runs
    // in the same xdotool call.
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                    QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

bool EndToEndPeer::moveTo(quint64 window, QPoint at) const
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                    QString::number(at.x()), QString::number(at.y())});
}

bool EndToEndPeer::typeText(const QString &text) const
{
    // A 40 ms gap between keys.
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

bool EndToEndPeer::pressKey(const QString &keyName) const
{
    return xdotool({QStringLiteral("key"), keyName});
}

QImage EndToEndPeer::screenshot() const
{
    // A new capturer each time: one that has delivered a frame waits for damage.
    XcbScreenCapturer capturer(XcbScreenCapturer::CopyMethod::GetImage, display());
    // A capturer that cannot initialize yields a null image, as does an empty frame.
    if (!capturer.initialize())
        return {};
    const auto frame = capturer.captureFrame();
    if (!frame || frame->isEmpty())
        return {};
    // Wraps the frame's pixels as four bytes per pixel with no row padding; the copy lets the
    // image outlive the frame.
    const QImage wrapped(reinterpret_cast<const uchar *>(frame->pixels.constData()), frame->width, frame->height,
                         frame->width * 4, QImage::Format_RGB32);
    return wrapped.copy();
}

bool EndToEndPeer::waitUntilSteady(const QRect &area, int timeoutMs) const
{
    QImage previous;
    return waitUntil(
        [&] {
            const QImage now = screenshot().copy(area);
            // std::exchange stores the new shot and returns the previous one, so two equal
            // captures 300 ms apart mean steady. The first pass compares against a null image and
            // fails.
            return std::exchange(previous, now) == now;
        },
        timeoutMs, 300);
}

QString EndToEndPeer::logPath(const QString &fileName) const
{
    return dataFolder + QStringLiteral("/logs/") + fileName;
}

int EndToEndPeer::auditCount(const QString &event) const
{
    int count = 0;
    // The whole audit log is reread on every call; each matching record adds 1.
    for (const QJsonObject &record : readJsonLines(logPath(QStringLiteral("audit.log"))))
        count += eventOf(record) == event;
    return count;
}

bool EndToEndPeer::waitForAudit(const QString &event, int count, int timeoutMs) const
{
    return waitUntil([&] { return auditCount(event) >= count; }, timeoutMs);
}

QJsonObject EndToEndPeer::lastAudit(const QString &event) const
{
    // Later matches overwrite earlier ones, so the newest record wins; when none match the result
    // is an empty object.
    QJsonObject last;
    for (const QJsonObject &record : readJsonLines(logPath(QStringLiteral("audit.log"))))
        if (eventOf(record) == event)
            last = record;
    return last;
}

bool EndToEndPeer::waitForClientLog(const QString &message, int timeoutMs) const
{
    // Waits until client.log holds the message at least once.
    return waitUntil([&] { return countMessages(logPath(QStringLiteral("client.log")), message) > 0; }, timeoutMs);
}
