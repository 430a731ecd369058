#pragma once

#include <QPoint>
#include <QRect>

// Window-relative places in the client's windows that the end-to-end tests
// operate, from the known layouts: the main window 1365 x 768 at the origin,
// its dashboard showing the one-time code.
namespace windowplaces {

inline const QPoint addressInput(276, 203);
inline const QRect readyPill(63, 182, 78, 42); // the connect bar's status pill
inline const QPoint sessionTabClose(561, 19);   // the × of the first session tab
inline const QPoint pauseControlTile(105, 405); // in the host session window
// The viewer's view-only badge, relative to its picture of the host's screen.
inline const QRect viewOnlyBadge(18, 18, 118, 28);

} // namespace windowplaces
