#pragma once

namespace mirel::fuzzsupport {

// Qt's application object, offscreen unless QT_QPA_PLATFORM says otherwise;
// made by the first call and kept until exit.
void ensureGuiApplication();

} // namespace mirel::fuzzsupport
