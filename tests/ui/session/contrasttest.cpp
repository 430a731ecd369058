// Text on every button, tab, menu entry and permission tile of both
// session-window modes, measured where it is drawn: at least 4.5:1 against
// its background, the common accessibility rule.
#include "ui/session/sessionwindow.h"
#include "ui/style/stylesheets.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>

using mirel::ui::SessionWindow;

namespace {

// Texts whose measured ratio falls below this are reported.
constexpr double minimumContrast = 4.5;

double relativeLuminance(QRgb pixel)
{
    // sRGB linearisation: values up to 0.03928 are divided by 12.92, and larger ones are raised to
    // the power 2.4, so 255 maps to 1.0 and 0 to 0.
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The channel weights sum to 1, so white gives luminance 1.0 and black 0.
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

double contrast(QRgb a, QRgb b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The ratio runs from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05) =
    // 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most common colour is the background; the colour that stands out most
// from it is the core of the glyphs (their edges are blends of the two).
double renderedTextContrast(const QImage &rendering)
{
    // RGB32 makes every pixel one QRgb with opaque alpha, so equal colours hash to the same key.
    const QImage image = rendering.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[row[x]];
    }
    // On a tie, the background depends on QHash iteration order.
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // Starting at 1.0 means a single-colour crop with no text scores 1:1 and is reported as a
    // failure.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(background, it.key()));
    return best;
}

// Inside the rectangle, clear of the rounded border.
QImage crop(const QImage &window, QRect area)
{
    // Trims 3 px from each side, so an area 6 px or narrower yields an empty image.
    return window.copy(area.adjusted(3, 3, -3, -3));
}

} // namespace

class SessionContrastTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyLabelledControlIsReadable_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("viewer") << SessionWindow::ViewerMode;
        QTest::newRow("host") << SessionWindow::HostMode;
    }

    void everyLabelledControlIsReadable()
    {
        QFETCH(int, mode);
        // The viewer's window lives in the home screen, under its style sheet;
        // the host's stands alone.
        QWidget home;
        // The style sheet reaches the session window only when it is a child of home, which is why
        // the host mode is left without a parent.
        home.setStyleSheet(mirel::ui::homeStyleSheet());
        const bool viewer = mode == SessionWindow::ViewerMode;
        SessionWindow window(viewer ? &home : nullptr);
        window.setSessionMode(mode);
        window.setPeerName(QStringLiteral("Front desk"));
        QWidget *shown = &window;
        if (viewer) {
            (new QVBoxLayout(&home))->addWidget(&window);
            home.resize(1200, 760);
            shown = &home;
        }
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QStringList failures;
        // Collects every failure instead of stopping at the first, so one run names each
        // unreadable control with its ratio to two decimals.
        const auto check = [&failures](const QString &what, const QImage &image) {
            const double ratio = renderedTextContrast(image);
            if (ratio < minimumContrast)
                failures << QStringLiteral("%1: %2:1").arg(what).arg(ratio, 0, 'f', 2);
        };

        // Every tab in turn, so the controls on each page are drawn.
        for (QTabBar *bar : window.findChildren<QTabBar *>()) {
            if (!bar->isVisible())
                continue;
            for (int index = 0; index < bar->count(); ++index) {
                bar->setCurrentIndex(index);
                // Lets the new page paint before the grab.
                QApplication::processEvents();
                const QImage shot = window.grab().toImage();
                // Every tab is measured in each selection state, covering both the selected and
                // unselected looks.
                for (int tab = 0; tab < bar->count(); ++tab)
                    check(QStringLiteral("tab \"%1\"").arg(bar->tabText(tab)),
                          crop(shot, QRect(bar->mapTo(&window, bar->tabRect(tab).topLeft()), bar->tabRect(tab).size())));
                // Buttons are checked once per tab index, so one button can appear in the failures
                // several times; buttons on hidden pages fail isVisible and are skipped.
                for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
                    if (button->isVisible() && !button->text().isEmpty())
                        check(QStringLiteral("button \"%1\"").arg(button->text()),
                              crop(shot, QRect(button->mapTo(&window, QPoint()), button->size())));
                }
            }
        }
        // Permission tiles are measured from a grab taken after the last tab was selected.
        const QImage shot = window.grab().toImage();
        for (QLabel *caption : window.findChildren<QLabel *>(QStringLiteral("permissionTileLabel"))) {
            if (caption->isVisible())
                check(QStringLiteral("tile \"%1\"").arg(caption->text()),
                      crop(shot, QRect(caption->mapTo(&window, QPoint()), caption->size())));
        }
        for (QMenu *menu : window.findChildren<QMenu *>()) {
            // The menus are never opened; adjustSize gives them a geometry, so grab renders every
            // entry and actionGeometry is in the menu's own coordinates.
            menu->adjustSize();
            const QImage rendering = menu->grab().toImage();
            for (QAction *action : menu->actions())
                check(QStringLiteral("menu entry \"%1\"").arg(action->text()), crop(rendering, menu->actionGeometry(action)));
        }
        // All failures are joined into one message.
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    }
};

int runSessionContrastTest(int argc, char **argv)
{
    SessionContrastTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "contrasttest.moc"
