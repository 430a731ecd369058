/*
 * Supplies text fragments that the style sheet builders paste into their sheets: a font-family
 * declaration, the scroll bar rules and generated focus rules.
 */
#include "ui/style/stylesheetparts.h"

#include <QStringList>

namespace mirel::ui::stylesheetparts {

QString fontFamily()
{
    return QStringLiteral(R"(font-family: "Segoe UI Variable Text", "Inter", "Segoe UI", sans-serif;)");
}

QString scrollBars()
{
    return QStringLiteral(R"(
QScrollBar:vertical { width: 6px; background: transparent; margin: 0; border: none; }
QScrollBar:horizontal { height: 7px; background: transparent; margin: 0; border: none; }
QScrollBar::handle:vertical { background: rgba(146, 164, 190, 0.85); border-radius: 3px; min-height: 28px; }
QScrollBar::handle:horizontal { background: rgba(146, 164, 190, 0.85); border-radius: 3px; min-width: 28px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");
}

QString focusRing(const QString &selectors)
{
    QStringList focused;
    // For example, "#a, #b," becomes "#a:focus, #b:focus { border: 1px solid #2c63b1; outline:
    // none; }". The empty piece after the trailing comma is skipped, and each selector is trimmed.
    for (const QString &selector : selectors.split(QLatin1Char(','), Qt::SkipEmptyParts))
        focused << selector.trimmed() + QStringLiteral(":focus");
    return focused.join(QStringLiteral(", "))
        + QStringLiteral(" { border: 1px solid #2c63b1; outline: none; }\n");
}

} // namespace mirel::ui::stylesheetparts
