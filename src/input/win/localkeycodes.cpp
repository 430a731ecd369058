#include "input/localkeycodes.h"

namespace mirel::input {

// Windows reports the key's own codes: the virtual key, and the scan code
// with 0x100 for E0-prefixed keys. Only a key without them (one the toolkit
// made up) goes by its Qt key.
WindowsKeyCodes LocalKeyCodes::of(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode,
                                  quint32 nativeVirtualKey)
{
    if (nativeVirtualKey == 0 || nativeVirtualKey > 0xFE)
        return fromQtKeyEvent(qtKey, modifiers, 0, 0);
    WindowsKeyCodes codes;
    codes.virtualKey = qint32(nativeVirtualKey);
    codes.scanCode = qint32(nativeScanCode & 0x1FF);
    codes.extended = codes.scanCode >= 256 || isExtendedKey(codes.virtualKey);
    return codes;
}

} // namespace mirel::input
