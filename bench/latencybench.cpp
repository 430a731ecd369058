// End-to-end latency of a screen change: drawn on the host's X display, seen
// in the viewer's composed picture, through a real local server. Also the
// host's CPU use while its screen is still. Prints a table; run it under an
// X server (scripts/bench does).
#include "../tests/capture/xdesktop.h"
#include "../tests/core/controllerfixture.h"
#include "core/qualitymode.h"
#include "serverprocess.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace mirel;
using namespace mirel::testsupport;

namespace {

// With four quality modes, a run draws 400 squares in all.
constexpr int changesPerMode = 100;

// Adds user and system time across all threads of this one process, which holds both host and
// viewer.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each channel may differ by up to 39, so a colour altered by compression and scaling still
// matches.
bool close(QRgb a, QColor b)
{
    return qAbs(qRed(a) - b.red()) < 40 && qAbs(qGreen(a) - b.green()) < 40 && qAbs(qBlue(a) - b.blue()) < 40;
}

struct Result {
    double median;
    double p95;
    int missed;
};

// Draws a square of a new colour and waits until the viewer shows it.
Result measure(XDesktop &desktop, core::SessionController &viewer, QSize screen, int &drawn)
{
    QList<double> latencies;
    int missed = 0;
    QImage latest;
    // The connection belongs to this local object, so it is dropped on return, before latest goes
    // out of scope.
    QObject context;
    QObject::connect(&viewer, &core::SessionController::remoteFrameUpdated, &context,
                     [&latest](const QImage &image) { latest = image; });
    for (int n = 0; n < changesPerMode; ++n) {
        // Every change of the whole run gets its own place and colour.
        const int i = drawn++;
        // The hue steps by 47 degrees. Saturation drops by 40 after each 360 changes. Value
        // alternates between 200 and 255. For example, i = 0 gives (0, 255, 200) and i = 1 gives
        // (47, 255, 255).
        const QColor colour = QColor::fromHsv((i * 47) % 360, 255 - (i / 360) * 40, 200 + (i % 2) * 55);
        // Positions keep an 80 px margin and leave room for the 64 px square. On a 1920-wide
        // screen x = 80 + (i * 131) % 1680, at most 1759, so the square ends by 1823.
        const QPoint at(80 + (i * 131) % (screen.width() - 240), 80 + (i * 71) % (screen.height() - 240));
        QImage square(64, 64, QImage::Format_RGB32);
        square.fill(colour);
        desktop.draw(square, at);
        QElapsedTimer clock;
        clock.start();
        const bool seen = QTest::qWaitFor([&] {
            if (latest.isNull())
                return false;
            // The viewer's picture may be narrower than the screen. For a 1366 px picture of a
            // 1920 px screen the scale is about 0.711, and the probe is the centre of the square,
            // scaled.
            const double scale = double(latest.width()) / screen.width();
            const QPoint probe(int((at.x() + 32) * scale), int((at.y() + 32) * scale));
            return latest.rect().contains(probe) && close(latest.pixel(probe), colour);
        }, 3000);
        if (seen)
            latencies << clock.nsecsElapsed() / 1e6;
        else
            ++missed;
        // The 30 ms pause keeps one change from overlapping the next.
        QTest::qWait(30);
    }
    std::sort(latencies.begin(), latencies.end());
    if (latencies.isEmpty())
        return {0, 0, missed};
    // The median is the element at size / 2, and the 95th percentile is at min(size - 1,
    // floor(size * 0.95)). With 100 samples those are indices 50 and 95.
    return {latencies[latencies.size() / 2], latencies[qMin(latencies.size() - 1, qsizetype(latencies.size() * 0.95))],
            missed};
}

// Reads the size of the first screen's root window through a short-lived connection of its own.
QSize rootSize()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const QSize size(screen->width_in_pixels, screen->height_in_pixels);
    xcb_disconnect(connection);
    return size;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QGuiApplication exists, so Qt uses the offscreen platform. The X display is
    // reached only through XDesktop and xcb.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    TestClient::pointClientAt(server.baseUrl().toString());
    XDesktop desktop;
    if (!desktop.isConnected()) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    TestClient host;
    TestClient viewer;
    QTemporaryDir logs;
    ClientLog::initialize(logs.path());
    core::SessionController &hostController = host.startAndInitialize();
    core::SessionController &viewerController = viewer.startAndInitialize();
    // Waits until the server has printed "Device online." at least twice, once for each client.
    if (!QTest::qWaitFor([&] { return server.output().count("Device online.") >= 2; }, 10000)) {
        std::fprintf(stderr, "the clients did not come online\n");
        return 1;
    }

    // Both spies exist before the request is sent, so neither signal can be missed.
    QSignalSpy requests(&hostController, &core::SessionController::incomingRequestAvailable);
    QSignalSpy activated(&viewerController, &core::SessionController::viewerSessionActivated);
    viewerController.requestOutgoingConnection(hostController.deviceId());
    if (!requests.wait(10000))
        return 1;
    hostController.approveIncomingRequest(requests.first().at(0).value<core::IncomingRequest>().sessionId,
                                          core::defaultRequestedPermissions(), 10);
    if (!activated.wait(10000))
        return 1;

    const QSize displaySize = rootSize();
    std::printf("| quality mode | capture interval | median latency | 95th percentile | missed |\n|---|---|---|---|---|\n");
    // The counter is shared across modes, so no square repeats an earlier place and colour.
    int drawn = 0;
    for (const char *mode : {"Auto", "HD", "FULL HD", "HQ"}) {
        viewerController.setQualityMode(QLatin1String(mode));
        // 2500 ms elapse after each mode change before measuring starts.
        QTest::qWait(2500);
        const Result result = measure(desktop, viewerController, displaySize, drawn);
        std::printf("| %s | %d ms | %.1f ms | %.1f ms | %d |\n", mode,
                    core::qualitySettings(core::normalizeQualityMode(QLatin1String(mode))).captureIntervalMs,
                    result.median, result.p95, result.missed);
        std::fflush(stdout);
    }

    QTest::qWait(2500);
    const double before = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(10000);
    // CPU seconds over wall seconds, as a percentage of one core. For example, 0.2 s of CPU in 10
    // s is 2%.
    const double share = (cpuSeconds() - before) / (clock.nsecsElapsed() / 1e9) * 100;
    std::printf("\nHost and viewer in one process, screen still for 10 s: %.2f %% of one core\n", share);
    return 0;
}
