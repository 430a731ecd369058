#include "ui/dashboard/statuspill.h"

#include "ui/style/repolish.h"

namespace mirel::ui {

StatusPill::StatusPill(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("statusPill"));
    // Status lines carry the server's and the peer's reasons: never markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setProperty("tone", toneName(currentTone));
}

void StatusPill::setTone(Tone tone)
{
    if (tone == currentTone)
        return;
    currentTone = tone;
    setProperty("tone", toneName(tone));
    repolish(this);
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
        return QStringLiteral("neutral");
    }
}

} // namespace mirel::ui
