#pragma once

#include <QString>

namespace mirel::ui {

// Style sheet of the account dialog.
QString accountStyleSheet();
// Style sheet of the home screen and the main window's chrome.
QString homeStyleSheet();
// Style sheet of the settings window and the security center.
QString optionsStyleSheet();
// The one font family chain every window uses, as the application font:
// style sheets do not hand their font down to a dialog's children.
void applyApplicationFont();

} // namespace mirel::ui
