/*
 * Returns fixed style sheet strings, one per group of windows, each setting colours through a
 * single widget-type selector.
 */
#include "ui/stylesheets.h"

namespace mirel::ui {

QString accountStyleSheet()
{
    return QStringLiteral("QDialog { background: #eff4fb; color: #20324d; }");
}

QString homeStyleSheet()
{
    return QStringLiteral("QWidget { color: #20324d; }");
}

QString optionsStyleSheet()
{
    return QStringLiteral("QDialog { background: #f4f7fb; }");
}

} // namespace mirel::ui
