#pragma once

#include "input/windowskeymap.h"

namespace mirel::input {

// Viewer: the Windows codes of a key pressed on this machine, from what the
// toolkit reports of it. What the native codes mean depends on the platform,
// so each has its own reading.
class LocalKeyCodes {
public:
    static WindowsKeyCodes of(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode,
                              quint32 nativeVirtualKey);
};

} // namespace mirel::input
