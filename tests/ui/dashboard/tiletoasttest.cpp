/*
 * Qt Test suite for RecentSessionTile and ToastNotification, started through runTileToastTests.
 * The tile tests check the colours derived from a seed, trimmed data, size hints and the presence
 * dot, partly by rendering the tile into an image. The toast tests show messages on plain parent
 * widgets. They check the 220 px width floor, centring 18 px above the bottom edge and the clamps
 * at the edges. They also check how the toast follows parent resizes, keeps clear of the focused
 * control, and hides or restarts its single-shot timer.
 */
#include "fixture.h"

#include "ui/dashboard/recentsessiontile.h"
#include "ui/dashboard/toastnotification.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace mirel::ui;
using namespace mirel::ui::testing;

namespace {

// A parent that counts the resizes it receives, to see that the toast's
// filter passes them on.
class CountingParent : public QWidget {
public:
    int resizes = 0;

protected:
    // The handler only counts, so reaching it proves that the toast's event filter let the resize
    // through.
    void resizeEvent(QResizeEvent *) override { ++resizes; }
};

// Renders at the size hint into a transparent ARGB image, so any pixel the tile does not paint
// stays fully transparent.
QImage renderTile(RecentSessionTile &tile)
{
    tile.resize(tile.sizeHint());
    QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    tile.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

class TileToastTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paletteFromSeed_data();
    void paletteFromSeed();
    void tileDataIsTrimmedAndSized_data();
    void tileDataIsTrimmedAndSized();
    void presenceDotShowsOnline_data();
    void presenceDotShowsOnline();
    void tileFrameDrawsNothingOfItsOwn();
    void toastPlacement_data();
    void toastPlacement();
    void toastFollowsParentResize();
    void shortMessageAfterALongOneFitsAgain();
    void toastStaysOffTheControlThatRaisedIt();
    void longMessageTakesOneLineWhenThereIsRoom();
    void toastHidesWhenTimeIsUp();
    void newMessageRestartsTheFullDuration();
};

void TileToastTest::paletteFromSeed_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("accent");
    // The 56 row expects the same colours as row 0.
    QTest::newRow("0") << 0u << QColor("#0f1f5a") << QColor("#6d7dff");
    QTest::newRow("15") << 15u << QColor("#6f3f17") << QColor("#46d3b3");
    QTest::newRow("7") << 7u << QColor("#6f3f17") << QColor("#00c2ff");
    QTest::newRow("56 wraps both") << 56u << QColor("#0f1f5a") << QColor("#6d7dff");
    // Unsigned arithmetic: a signed seed would pick negative entries here.
    QTest::newRow("largest seed") << 0xffffffffu << QColor("#6f3f17") << QColor("#7ab7ff");
}

void TileToastTest::paletteFromSeed()
{
    QFETCH(quint32, seed);
    QFETCH(QColor, base);
    QFETCH(QColor, accent);
    // Both colour functions are static, so no tile instance is needed.
    QCOMPARE(RecentSessionTile::baseColor(seed), base);
    QCOMPARE(RecentSessionTile::accentColor(seed), accent);
}

void TileToastTest::tileDataIsTrimmedAndSized_data()
{
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QSize>("size");
    QTest::newRow("full") << false << QSize(236, 184);
    QTest::newRow("compact") << true << QSize(214, 144);
}

void TileToastTest::tileDataIsTrimmedAndSized()
{
    QFETCH(bool, compact);
    QFETCH(QSize, size);
    RecentSessionTile tile;
    QCOMPARE(tile.objectName(), QStringLiteral("recentSessionTile"));
    QVERIFY(tile.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Padded strings check that the name and id are trimmed. The expected hint depends only on
    // compact: 236×184 when full and 214×144 when compact.
    tile.setTileData(QStringLiteral("  Front desk PC "), QStringLiteral(" 482 913 775  "), true, 3, compact);
    QCOMPARE(tile.name(), QStringLiteral("Front desk PC"));
    QCOMPARE(tile.deviceId(), QStringLiteral("482 913 775"));
    QCOMPARE(tile.sizeHint(), size);
}

void TileToastTest::presenceDotShowsOnline_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QColor>("dot");
    QTest::newRow("online") << true << false << QColor("#19bf72");
    QTest::newRow("offline") << false << false << QColor("#d5544a");
    QTest::newRow("online, compact") << true << true << QColor("#19bf72");
    QTest::newRow("offline, compact") << false << true << QColor("#d5544a");
}

void TileToastTest::presenceDotShowsOnline()
{
    QFETCH(bool, online);
    QFETCH(bool, compact);
    QFETCH(QColor, dot);
    RecentSessionTile tile;
    tile.setTileData(QStringLiteral("Lab"), QStringLiteral("111 222 333"), online, 0, compact);
    const QImage image = renderTile(tile);
    // The dot sits 10 px into the preview, which itself starts 4 px into the tile.
    const qreal centre = 4 + 10 + (compact ? 11 : 12) / 2.0;
    // Worked numbers: full gives 4 + 10 + 12 / 2 = 20, and compact gives 19.5, which toPoint
    // rounds to 20. Both cases sample pixel (20, 20) with a tolerance of 8.
    QVERIFY2(closeTo(image.pixelColor(QPointF(centre, centre).toPoint()), dot, 8),
             qPrintable(image.pixelColor(QPointF(centre, centre).toPoint()).name()));
}

void TileToastTest::tileFrameDrawsNothingOfItsOwn()
{
    StyledHost host;
    // Even a window sheet that gives tiles a background must not fill the
    // tile's rounded-off corners.
    host.setStyleSheet(host.styleSheet() + QStringLiteral("\n#recentSessionTile { background: #ff0000; }"));
    auto *tile = new RecentSessionTile(&host);
    tile->setTileData(QStringLiteral("Lab"), QStringLiteral("111 222 333"), true, 0, false);
    tile->setGeometry(10, 10, 236, 184);
    host.showAndWait();
    // Pixel (0, 0) falls in a rounded-off corner, so it must show the host's white fill instead of
    // the red the added rule asks for.
    QCOMPARE(host.pixel(tile, QPoint(0, 0)), QColor(Qt::white));
}

void TileToastTest::toastPlacement_data()
{
    QTest::addColumn<QSize>("parentSize");
    QTest::addColumn<bool>("narrow");
    QTest::addColumn<bool>("low");
    QTest::newRow("wide parent") << QSize(800, 600) << false << false;
    // For width 200 the centred x would be (200 - 220) / 2 = -10, clamped to 12. At 244 the
    // centred value is (244 - 220) / 2 = 12 anyway. At height 40, 40 - h - 18 falls below 12 for
    // any hint taller than 10 px.
    QTest::newRow("narrower than 244") << QSize(200, 600) << true << false;
    QTest::newRow("exactly 244") << QSize(244, 600) << true << false;
    QTest::newRow("too low for the gap") << QSize(800, 40) << false << true;
}

// Width is at least 220; it is centred but kept 12 px from the left edge, and
// 18 px above the bottom but at least 12 px from the top.
void TileToastTest::toastPlacement()
{
    QFETCH(QSize, parentSize);
    QFETCH(bool, narrow);
    QFETCH(bool, low);
    QWidget parent;
    parent.resize(parentSize);
    auto *toast = new ToastNotification(&parent);
    // The toast stays hidden until showMessage is called.
    QVERIFY(toast->isHidden());
    parent.show();
    toast->showMessage(QStringLiteral("Copied"), 2200);

    QCOMPARE(toast->objectName(), QStringLiteral("toastNotification"));
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->findChild<QLabel *>(QStringLiteral("toastText"))->text(), QStringLiteral("Copied"));
    QCOMPARE(toast->findChild<QLabel *>(QStringLiteral("topMeta"))->text(), QString(QChar(0x2022)));
    const QSize hint = toast->sizeHint();
    // "Copied" is narrower than the floor, so the width is raised to 220 while the height stays at
    // the hint's height.
    QVERIFY(hint.width() < 220);
    QCOMPARE(toast->width(), 220);
    QCOMPARE(toast->height(), hint.height());
    // For the 800 px parent this is (800 - 220) / 2 = 290.
    QCOMPARE(toast->x(), narrow ? 12 : (parentSize.width() - 220) / 2);
    QCOMPARE(toast->y(), low ? 12 : parentSize.height() - hint.height() - 18);
}

void TileToastTest::toastFollowsParentResize()
{
    CountingParent parent;
    parent.resize(800, 600);
    auto *toast = new ToastNotification(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // The long message makes the toast wider than 220, so the checks after the resize depend on
    // its measured width.
    toast->showMessage(QStringLiteral("A longer message that needs more room than the minimum"), 2200);
    const int width = toast->width();
    QVERIFY(width > 220);

    const int resizesBefore = parent.resizes;
    parent.resize(1000, 700);
    // Exactly one more resize must arrive: the filter passes the event on once, and neither drops
    // it nor doubles it.
    QCOMPARE(parent.resizes, resizesBefore + 1);
    // The toast is re-centred for the new size with its width unchanged.
    QCOMPARE(toast->x(), (1000 - width) / 2);
    QCOMPARE(toast->y(), 700 - toast->height() - 18);
}

void TileToastTest::shortMessageAfterALongOneFitsAgain()
{
    QWidget parent;
    parent.resize(1024, 680);
    auto *toast = new ToastNotification(&parent);
    parent.show();
    toast->showMessage(QStringLiteral("Enter a remote address or support code to connect."), 2200);
    QVERIFY(toast->width() > 220);
    // The width is recomputed for each message rather than only ever growing.
    toast->showMessage(QStringLiteral("Copied"), 2200);
    QCOMPARE(toast->width(), 220);
}

void TileToastTest::toastStaysOffTheControlThatRaisedIt()
{
    QWidget parent;
    parent.resize(800, 600);
    auto *button = new QPushButton(QStringLiteral("Set up unattended access"), &parent);
    button->setGeometry(300, 540, 200, 40); // where a centred toast would go
    auto *toast = new ToastNotification(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    button->setFocus();
    // Focus is applied through the event loop, so the test waits until the button really holds it.
    QTRY_VERIFY(button->hasFocus());
    toast->showMessage(QStringLiteral("Unattended access is not available yet."), 2200);
    QVERIFY(!toast->geometry().intersects(button->geometry()));
    // The toast must sit entirely above the focused button rather than overlapping it.
    QVERIFY(toast->geometry().bottom() < button->geometry().top());

    // A control as large as the window: the toast stays inside, where toasts go.
    button->setGeometry(0, 0, 800, 600);
    toast->showMessage(QStringLiteral("Video quality set to HD"), 2200);
    // When the control fills the window there is nowhere to avoid it, so the toast keeps its usual
    // place 18 px above the bottom.
    QVERIFY(parent.rect().contains(toast->geometry()));
    QCOMPARE(toast->y(), 600 - toast->height() - 18);
}

void TileToastTest::longMessageTakesOneLineWhenThereIsRoom()
{
    QWidget parent;
    parent.resize(1024, 680);
    auto *toast = new ToastNotification(&parent);
    parent.show();
    // A short message sets the one-line height used as the baseline.
    toast->showMessage(QStringLiteral("Copied"), 2200);
    const int oneLine = toast->height();
    const QString longText = QStringLiteral("Enter a remote address or support code to connect.");
    toast->showMessage(longText, 2200);
    QCOMPARE(toast->height(), oneLine);

    // Too narrow for one line: the text wraps and the toast stays inside.
    parent.resize(300, 680);
    // Only the parent was resized, with no new showMessage call, so the filter alone must re-wrap
    // the toast and clamp it to x = 12.
    QVERIFY(toast->height() > oneLine);
    QCOMPARE(toast->x(), 12);
    QVERIFY(toast->geometry().right() < 300 - 12);
}

void TileToastTest::toastHidesWhenTimeIsUp()
{
    QWidget parent;
    parent.resize(600, 400);
    auto *toast = new ToastNotification(&parent);
    parent.show();
    toast->showMessage(QStringLiteral("Video quality set to HD"), 2200);
    // The hide timer is reached as a QTimer child of the toast; the first message sets its
    // interval to 2200 ms.
    auto *timer = toast->findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(timer->isSingleShot());
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 2200);

    // A second call with 150 ms replaces the duration, so the toast hides long before the 3000 ms
    // limit.
    toast->showMessage(QStringLiteral("Copied"), 150);
    QVERIFY(toast->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 3000);
}

void TileToastTest::newMessageRestartsTheFullDuration()
{
    QWidget parent;
    parent.resize(600, 400);
    auto *toast = new ToastNotification(&parent);
    parent.show();
    auto *timer = toast->findChild<QTimer *>();
    toast->showMessage(QStringLiteral("First"), 2200);
    // Coarse timers may run up to 5 % late, so the margins are wide.
    QTest::qWait(800);
    // After 800 ms of 2200 ms, about 1400 ms remain; the bound of 1600 allows 200 ms of slack.
    QVERIFY(timer->remainingTime() <= 1600);
    toast->showMessage(QStringLiteral("Second"), 2200);
    // More than 2000 ms remaining shows that the timer restarted at the full 2200 ms instead of
    // continuing from where it was.
    QVERIFY(timer->remainingTime() > 2000);
    QCOMPARE(toast->findChild<QLabel *>(QStringLiteral("toastText"))->text(), QStringLiteral("Second"));
}

// Called by the dashboard tests' main; runs every slot of this class and returns qExec's result,
// which is 0 when all pass.
int runTileToastTests(int argc, char **argv)
{
    TileToastTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tiletoasttest.moc"
