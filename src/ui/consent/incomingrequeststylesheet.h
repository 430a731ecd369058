#pragma once

#include <QString>

namespace mirel::ui {

// The consent dialog's own look; applied to that dialog only.
QString incomingRequestStyleSheet();

} // namespace mirel::ui
