#include "input/localkeycodes.h"

namespace mirel::input {

// X11 and Wayland report xkb keycodes and keysyms.
WindowsKeyCodes LocalKeyCodes::of(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode,
                                  quint32 nativeVirtualKey)
{
    return fromQtKeyEvent(qtKey, modifiers, nativeScanCode, nativeVirtualKey);
}

} // namespace mirel::input
