/*
 * Shared test helpers: StyledHost puts children under the home style sheet on a white background
 * and reads rendered pixels back; PolishCountingStyle counts polish calls on top of Fusion;
 * closeTo compares colours channel by channel.
 */
#include "fixture.h"

#include "ui/style/stylesheets.h"

#include <QPainter>
#include <QStyleFactory>
#include <QTest>

#include <cstdlib>

namespace mirel::ui::testing {

StyledHost::StyledHost()
{
    setStyleSheet(homeStyleSheet());
    resize(900, 500);
}

void StyledHost::showAndWait()
{
    show();
    QVERIFY(QTest::qWaitForWindowExposed(this));
}

QColor StyledHost::pixel(const QWidget *child, QPoint point)
{
    // grab renders the whole host, so the pixel includes siblings and the white fill; point is
    // mapped from child to host coordinates first.
    const QImage image = grab().toImage();
    return image.pixelColor(child->mapTo(this, point));
}

void StyledHost::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::white);
}

PolishCountingStyle::PolishCountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void PolishCountingStyle::polish(QWidget *widget)
{
    ++polishCount;
    QProxyStyle::polish(widget);
}

bool closeTo(const QColor &actual, const QColor &expected, int tolerance)
{
    // Alpha is ignored. With the default tolerance of 6, red values of 128 and 134 match but 128
    // and 135 do not.
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

} // namespace mirel::ui::testing
