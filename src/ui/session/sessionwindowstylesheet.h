#pragma once

#include <QString>

namespace mirel::ui {

// The session window's own sheet. Rules under "sessionShell" switch on its
// "sessionMode" property ("viewer": dark, "host": light).
QString sessionWindowStyleSheet();

} // namespace mirel::ui
