#pragma once

#include <QString>

// Pieces the three style sheets share, so their look stays in step.
namespace mirel::ui::stylesheetparts {

// The font family chain: the Windows UI font, then Inter where it is missing.
QString fontFamily();
// Thin scroll bars (6 px vertical, 7 px horizontal) without arrow areas.
QString scrollBars();
// The 1 px focus ring for the given selectors.
QString focusRing(const QString &selectors);

} // namespace mirel::ui::stylesheetparts
