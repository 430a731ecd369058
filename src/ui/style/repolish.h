#pragma once

#include <QStyle>
#include <QWidget>

namespace mirel::ui {

// Style sheets match dynamic properties and object names only when a widget is
// polished, so a widget whose styled property changed must be polished again.
inline void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace mirel::ui
