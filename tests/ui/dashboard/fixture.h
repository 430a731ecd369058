#pragma once

#include <QColor>
#include <QProxyStyle>
#include <QWidget>

namespace mirel::ui::testing {

// A shown, white top-level widget carrying the home screen's style sheet, so
// that children are styled as on the dashboard and pixels can be read back.
class StyledHost : public QWidget {
public:
    StyledHost();
    // Lays out, shows and waits until the host is exposed.
    void showAndWait();
    // The colour of one pixel of child (in child coordinates) as rendered on the host.
    QColor pixel(const QWidget *child, QPoint point);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Counts how often the style polishes a widget, to see whether a change re-polished it.
class PolishCountingStyle : public QProxyStyle {
public:
    PolishCountingStyle();
    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    int polishCount = 0;
};

// Whether a colour is within tolerance of another, channel by channel.
bool closeTo(const QColor &actual, const QColor &expected, int tolerance = 6);

} // namespace mirel::ui::testing
