// Renders the remote surface and the session window in their states to PNGs for
// a visual check, into $CORVANE_GALLERY_DIR (default: the build's gallery/).
// With --bench it instead times handing a 1920 x 1080 frame to a full-screen
// surface and painting it.
#include "support/galleryshot.h"
#include "ui/style/corvaneiconbutton.h"
#include "ui/session/remotesurfacewidget.h"
#include "ui/session/sessionwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTextStream>
#include <QtTest>

using mirel::ui::RemoteSurfaceWidget;
using mirel::ui::SessionWindow;

using mirel::testsupport::galleryDirectory;

namespace {

void save(QWidget &widget, const QString &name)
{
    // Pending layout and update events run first, so the grab shows the current state.
    QApplication::processEvents();
    const QString path = QDir(galleryDirectory()).filePath(name + QStringLiteral(".png"));
    // A failed write only warns: the run goes on and still exits with 0.
    if (!widget.grab().save(path))
        qWarning("could not write %s", qPrintable(path));
}

// Something that reads as a desktop: wallpaper, two windows and a taskbar.
QImage desktopFrame(QSize size = {1920, 1080})
{
    // The gradient fill covers the whole image, so no pixel is left uninitialised.
    QImage frame(size, QImage::Format_ARGB32);
    QPainter painter(&frame);
    QLinearGradient wallpaper(0, 0, size.width(), size.height());
    wallpaper.setColorAt(0, QColor(38, 84, 140));
    wallpaper.setColorAt(1, QColor(18, 36, 70));
    painter.fillRect(frame.rect(), wallpaper);
    const auto window = [&painter](QRect rect, QColor title) {
        painter.fillRect(rect, QColor(246, 248, 251));
        painter.fillRect(QRect(rect.topLeft(), QSize(rect.width(), 36)), title);
        for (int line = 0; line < 8; ++line)
            painter.fillRect(rect.left() + 24, rect.top() + 64 + line * 34, rect.width() * (5 + line % 3) / 10, 12,
                             QColor(200, 208, 220));
    };
    // The factors keep the layout proportional at other sizes; both are 1.0 at the default 1920 x
    // 1080, and the rectangles truncate to whole pixels.
    const qreal sx = size.width() / 1920.0;
    const qreal sy = size.height() / 1080.0;
    window(QRect(160 * sx, 120 * sy, 900 * sx, 560 * sy), QColor(32, 96, 190));
    window(QRect(980 * sx, 300 * sy, 760 * sx, 520 * sy), QColor(60, 70, 86));
    // The taskbar is slightly translucent (alpha 235) over the wallpaper.
    painter.fillRect(QRect(0, size.height() - 48 * sy, size.width(), 48 * sy), QColor(20, 24, 32, 235));
    return frame;
}

void hoverAt(QWidget *target, QPointF position)
{
    // No button is held, so the event is a pure hover at that local position and its global
    // equivalent.
    QMouseEvent move(QEvent::MouseMove, position, target->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

void renderSurfaces()
{
    RemoteSurfaceWidget surface;
    surface.resize(900, 520);
    // The first shot is taken before any target or frame is set.
    save(surface, QStringLiteral("surface-placeholder"));

    surface.setTargetName(QStringLiteral("Finance Laptop"));
    surface.setStatusLine(QStringLiteral("Waiting for approval from Finance Laptop."));
    save(surface, QStringLiteral("surface-placeholder-target"));

    surface.setFrame(desktopFrame());
    surface.setControlEnabled(true);
    // Paints once with the new frame before the hover event is sent.
    surface.grab();
    hoverAt(&surface, QPointF(520, 250));
    save(surface, QStringLiteral("surface-frame-pointer"));
    hoverAt(&surface, QPointF(880, 60)); // near the right and top edges: the label flips
    save(surface, QStringLiteral("surface-frame-pointer-edge"));

    // The same frame again, with control off.
    surface.setControlEnabled(false);
    save(surface, QStringLiteral("surface-view-only"));
}

void renderViewerWindows()
{
    SessionWindow window;
    window.resize(1180, 760);
    window.show();
    window.setPeerName(QStringLiteral("Finance Laptop"));
    window.setStatusMessage(QStringLiteral("Waiting for approval"));
    window.setRemoteControlEnabled(false);
    window.setPausedState(false);
    // A hover over the placeholder while control is off.
    hoverAt(window.remoteSurface(), QPointF(300, 300));
    save(window, QStringLiteral("session-viewer-placeholder"));

    window.setStatusMessage(QStringLiteral("Connected"));
    window.setRemoteFrame(desktopFrame());
    window.setRemoteControlEnabled(true);
    QApplication::processEvents();
    window.remoteSurface()->grab();
    hoverAt(window.remoteSurface(), QPointF(620, 420));
    save(window, QStringLiteral("session-viewer-controlled"));

    window.setRemoteControlEnabled(false);
    // Paused, with control off, for the view-only look.
    window.setPausedState(true);
    hoverAt(window.remoteSurface(), QPointF(620, 420));
    save(window, QStringLiteral("session-viewer-view-only"));
}

void renderHostWindow()
{
    SessionWindow window;
    // Never shown; grab renders the window at its default size.
    window.setSessionMode(SessionWindow::HostMode);
    window.setPeerName(QStringLiteral("Ada Support"));
    window.setStatusMessage(QStringLiteral("Connected"));
    window.setRemoteControlEnabled(true);
    // One entry, so the host window's activity feed has content.
    window.addActivity(QStringLiteral("Video quality set to HD"));
    save(window, QStringLiteral("session-host"));
    window.setPausedState(true);
    save(window, QStringLiteral("session-host-paused"));
}

// setFrame plus one full paint of a 1920 x 1080 frame into a 1920 x 1080 surface,
// rendered into a reused image so only the widget's own work is timed.
int benchmarkFramePaint()
{
    RemoteSurfaceWidget surface;
    surface.resize(1920, 1080);
    surface.setControlEnabled(true);
    // Alternating the frame and its mirror image gives each setFrame an image different from the
    // one before.
    const QImage frames[] = {desktopFrame(), desktopFrame().mirrored(true, false)};
    QImage target(surface.size(), QImage::Format_ARGB32_Premultiplied);
    // The average is total nanoseconds / 60 / 1e6; for example, 300,000,000 ns in all prints 5 ms
    // per frame.
    const int rounds = 60;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round) {
        surface.setFrame(frames[round % 2]);
        surface.render(&target);
    }
    QTextStream(stdout) << "remote surface setFrame+paint 1920x1080: "
                        << double(timer.nsecsElapsed()) / rounds / 1e6 << " ms per frame\n";
    // Returns 0 whatever the time was.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Uses offscreen unless the caller chose a platform, so it runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The benchmark skips the gallery entirely: no folder is made and no PNG is written.
    if (app.arguments().contains(QStringLiteral("--bench")))
        return benchmarkFramePaint();
    // Created before any writing; files with the same names from an earlier run are overwritten.
    QDir().mkpath(galleryDirectory());
    renderSurfaces();
    renderViewerWindows();
    renderHostWindow();
    QTextStream(stdout) << "gallery written to " << galleryDirectory() << "\n";
    return 0;
}
