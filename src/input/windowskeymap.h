#pragma once

#include <Qt>
#include <QtGlobal>
#include <span>

namespace mirel::input {

// One physical key of a PC keyboard (US layout for the symbols) under every
// name it goes by. Remote keys travel as Windows codes whatever the viewer's
// platform, so this table is the bridge between them and the local system.
struct KeyDefinition {
    quint8 virtualKey;   // Windows virtual-key code (left/right-specific for modifiers)
    quint8 scanCode;     // set-1 make code without its E0 prefix
    bool extended;       // the E0 prefix, as Windows reports it
    quint16 evdevCode;   // Linux input event code; the X keycode is this + 8
    int qtKey;           // Qt::Key of the unshifted key, 0 when Qt has no distinct one
    int qtShiftedKey;    // Qt::Key with Shift held, 0 when it is the same key
    quint32 keysym;      // X keysym of the unshifted key (NumLock on for the keypad)
    bool keypad;         // Qt marks it with Qt::KeypadModifier
};

// The key as the Windows toolkit reports it: the scan code carries 0x100 for
// E0-prefixed keys, so the host cannot tell a Linux viewer from a Windows one.
struct WindowsKeyCodes {
    qint32 virtualKey = 0;
    qint32 scanCode = 0;
    bool extended = false;
    bool isValid() const { return virtualKey != 0; }
    friend bool operator==(const WindowsKeyCodes &, const WindowsKeyCodes &) = default;
};

std::span<const KeyDefinition> keyDefinitions();

// Virtual keys whose scan code has the E0 prefix.
bool isExtendedKey(qint32 virtualKey);

inline quint32 xKeycodeOf(const KeyDefinition &key)
{
    return key.evdevCode + 8u;
}

// Viewer: the Windows codes of a Qt key event. nativeScanCode is read as an
// xkb keycode (evdev + 8, what Qt reports on X11 and Wayland) and decides when
// it names a known key, since it alone tells left from right and the keypad
// from the main block; pass 0 where the platform reports something else. Then
// the Qt key (with Qt::KeypadModifier), then nativeVirtualKey as an X keysym.
// Invalid when nothing matches.
WindowsKeyCodes fromQtKeyEvent(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode,
                               quint32 nativeVirtualKey);

// Host: whether a received key is injected with the E0 prefix; the viewer's
// flag, a scan code above 255 or an extended virtual key (Cancel included,
// which is Ctrl+Break).
bool injectsAsExtended(qint32 virtualKey, qint32 scanCode, bool extendedKey);

// Host: the physical key a received key event names: its scan code (low 8
// bits, prefix per injectsAsExtended) when it has one that is known, else its
// virtual key (generic Shift, Ctrl and Alt mean the left ones). Null when the
// key is not on a PC keyboard.
const KeyDefinition *keyForWindowsCodes(qint32 virtualKey, qint32 scanCode, bool extendedKey);

const KeyDefinition *keyForXKeycode(quint32 xKeycode);

} // namespace mirel::input
