/*
 * Extends QLabel with a tone that is exposed as a "tone" property for the style sheet. The pill
 * paints itself so that its text is elided to one line. A tone change updates the property and
 * then repolishes the pill, which the sheet needs before it picks up the new value.
 */
#include "ui/dashboard/statuspill.h"

#include "ui/style/repolish.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace mirel::ui {

StatusPill::StatusPill(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("statusPill"));
    // Status lines carry the server's and the peer's reasons: never markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    // The property is set from the start, so the neutral rules apply before any call to setTone.
    setProperty("tone", toneName(currentTone));
}

void StatusPill::setTone(Tone tone)
{
    // Setting the same tone returns early and skips the repolish.
    if (tone == currentTone)
        return;
    currentTone = tone;
    setProperty("tone", toneName(tone));
    repolish(this);
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // This replaces QLabel's own painting, so the widget primitive is drawn here to bring in the
    // sheet's background and border.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const QRect area = contentsRect();
    // The text is elided to the width of contentsRect, so it stays inside the padding and a long
    // text ends in an ellipsis.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

QString StatusPill::toneName(Tone tone)
{
    switch (tone) {
    case Ready:
        return QStringLiteral("ready");
    case Info:
        return QStringLiteral("info");
    case Warning:
        return QStringLiteral("warning");
    default:
        // Neutral and any other int value reach this case.
        return QStringLiteral("neutral");
    }
}

} // namespace mirel::ui
