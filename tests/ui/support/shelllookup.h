#pragma once

#include "support/dialoglookup.h"
#include "ui/dashboard/connectionbar.h"
#include "ui/shell/homescreen.h"
#include "ui/dashboard/statuspill.h"
#include "ui/dashboard/toastnotification.h"

#include <QGridLayout>
#include <QLabel>
#include <QSet>

// Reading the home screen the way a user sees it: pills, the toast, and how
// the dashboard's cards are laid out.
namespace mirel::shelltest {

// The pill at the right of the section bar (the connect bar has its own).
inline ui::StatusPill *sectionPill(const ui::HomeScreen &home)
{
    const auto pills = home.findChildren<ui::StatusPill *>();
    for (ui::StatusPill *pill : pills) {
        if (!home.connectionBar()->isAncestorOf(pill))
            return pill;
    }
    return nullptr;
}

inline ui::StatusPill *connectPill(const ui::HomeScreen &home)
{
    return home.connectionBar()->findChild<ui::StatusPill *>();
}

// The toast's text while it is shown, empty otherwise.
inline QString shownToast(const ui::HomeScreen &home)
{
    const auto *toast = home.findChild<ui::ToastNotification *>(QString(), Qt::FindDirectChildrenOnly);
    if (!toast || toast->isHidden())
        return QString();
    return toast->findChild<QLabel *>(QStringLiteral("toastText"))->text();
}

// How many grid columns the given widgets actually occupy, and on how many rows.
struct GridUse {
    int columns = 0;
    int rows = 0;
};

inline GridUse gridUse(const QWidget &root, const QList<QWidget *> &widgets)
{
    QSet<int> columns;
    QSet<int> rows;
    const auto grids = root.findChildren<QGridLayout *>();
    for (QWidget *widget : widgets) {
        for (QGridLayout *grid : grids) {
            const int index = grid->indexOf(widget);
            if (index < 0)
                continue;
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            rows.insert(row);
            columns.insert(column);
        }
    }
    return {int(columns.size()), int(rows.size())};
}

} // namespace mirel::shelltest
