#include "input/windowskeymap.h"

#include <QByteArrayView>
#include <algorithm>
#include <vector>

namespace mirel::input {

namespace {

constexpr KeyDefinition mainKey(quint8 vk, quint8 scan, quint16 evdev, int qt, int shifted, quint32 keysym)
{
    return {vk, scan, false, evdev, qt, shifted, keysym, false};
}

constexpr KeyDefinition extendedKey(quint8 vk, quint8 scan, quint16 evdev, int qt, quint32 keysym)
{
    return {vk, scan, true, evdev, qt, 0, keysym, false};
}

constexpr KeyDefinition keypadKey(quint8 vk, quint8 scan, bool extended, quint16 evdev, int qt, quint32 keysym)
{
    return {vk, scan, extended, evdev, qt, 0, keysym, true};
}

// Letter rows: on a PC keyboard the set-1 code of these keys equals their evdev code.
void addLetterRow(std::vector<KeyDefinition> &keys, QByteArrayView letters, quint8 firstCode)
{
    for (qsizetype i = 0; i < letters.size(); ++i) {
        const char letter = letters.at(i);
        const auto code = static_cast<quint8>(firstCode + i);
        keys.push_back(mainKey(static_cast<quint8>(letter), code, code, Qt::Key_A + (letter - 'A'), 0,
                               static_cast<quint32>(letter - 'A' + 'a')));
    }
}

void addDigits(std::vector<KeyDefinition> &keys)
{
    static constexpr int shifted[] = {Qt::Key_ParenRight, Qt::Key_Exclam,  Qt::Key_At,
                                      Qt::Key_NumberSign, Qt::Key_Dollar,  Qt::Key_Percent,
                                      Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,
                                      Qt::Key_ParenLeft};
    for (int digit = 0; digit <= 9; ++digit) {
        const auto code = static_cast<quint8>(digit == 0 ? 11 : digit + 1);
        keys.push_back(mainKey(static_cast<quint8>('0' + digit), code, code, Qt::Key_0 + digit, shifted[digit],
                               static_cast<quint32>('0' + digit)));
    }
}

void addFunctionKeys(std::vector<KeyDefinition> &keys)
{
    for (int n = 1; n <= 24; ++n) {
        quint8 scan = 0;
        quint16 evdev = 0;
        if (n <= 10) {
            scan = static_cast<quint8>(0x3A + n);
            evdev = static_cast<quint16>(58 + n);
        } else if (n <= 12) {
            scan = static_cast<quint8>(0x57 + n - 11);
            evdev = static_cast<quint16>(87 + n - 11);
        } else {
            // F13-F23 follow on from 0x64; F24 sits apart at 0x76.
            scan = static_cast<quint8>(n == 24 ? 0x76 : 0x64 + n - 13);
            evdev = static_cast<quint16>(183 + n - 13);
        }
        keys.push_back(mainKey(static_cast<quint8>(0x70 + n - 1), scan, evdev, Qt::Key_F1 + n - 1, 0,
                               static_cast<quint32>(0xFFBE + n - 1)));
    }
}

void addPunctuation(std::vector<KeyDefinition> &keys)
{
    keys.insert(keys.end(), {
        mainKey(0xBD, 0x0C, 12, Qt::Key_Minus, Qt::Key_Underscore, '-'),
        mainKey(0xBB, 0x0D, 13, Qt::Key_Equal, Qt::Key_Plus, '='),
        mainKey(0xDB, 0x1A, 26, Qt::Key_BracketLeft, Qt::Key_BraceLeft, '['),
        mainKey(0xDD, 0x1B, 27, Qt::Key_BracketRight, Qt::Key_BraceRight, ']'),
        mainKey(0xBA, 0x27, 39, Qt::Key_Semicolon, Qt::Key_Colon, ';'),
        mainKey(0xDE, 0x28, 40, Qt::Key_Apostrophe, Qt::Key_QuoteDbl, '\''),
        mainKey(0xC0, 0x29, 41, Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, '`'),
        mainKey(0xDC, 0x2B, 43, Qt::Key_Backslash, Qt::Key_Bar, '\\'),
        mainKey(0xBC, 0x33, 51, Qt::Key_Comma, Qt::Key_Less, ','),
        mainKey(0xBE, 0x34, 52, Qt::Key_Period, Qt::Key_Greater, '.'),
        mainKey(0xBF, 0x35, 53, Qt::Key_Slash, Qt::Key_Question, '/'),
        // The extra key of ISO keyboards; its Qt keys belong to the comma key on US layouts.
        mainKey(0xE2, 0x56, 86, 0, 0, '<'),
    });
}

void addControlKeys(std::vector<KeyDefinition> &keys)
{
    keys.insert(keys.end(), {
        mainKey(0x1B, 0x01, 1, Qt::Key_Escape, 0, 0xFF1B),
        mainKey(0x08, 0x0E, 14, Qt::Key_Backspace, 0, 0xFF08),
        mainKey(0x09, 0x0F, 15, Qt::Key_Tab, Qt::Key_Backtab, 0xFF09),
        mainKey(0x0D, 0x1C, 28, Qt::Key_Return, 0, 0xFF0D),
        mainKey(0x20, 0x39, 57, Qt::Key_Space, 0, ' '),
        mainKey(0x14, 0x3A, 58, Qt::Key_CapsLock, 0, 0xFFE5),
        mainKey(0x91, 0x46, 70, Qt::Key_ScrollLock, 0, 0xFF14),
        // Windows gives Pause the plain 0x45 and Num Lock the E0 form (below).
        mainKey(0x13, 0x45, 119, Qt::Key_Pause, 0, 0xFF13),
        // Left modifiers before right ones: a Qt key alone means the left key.
        mainKey(0xA0, 0x2A, 42, Qt::Key_Shift, 0, 0xFFE1),
        mainKey(0xA1, 0x36, 54, Qt::Key_Shift, 0, 0xFFE2),
        mainKey(0xA2, 0x1D, 29, Qt::Key_Control, 0, 0xFFE3),
        extendedKey(0xA3, 0x1D, 97, Qt::Key_Control, 0xFFE4),
        mainKey(0xA4, 0x38, 56, Qt::Key_Alt, 0, 0xFFE9),
        extendedKey(0xA5, 0x38, 100, Qt::Key_Alt, 0xFFEA),
        extendedKey(0x5B, 0x5B, 125, Qt::Key_Super_L, 0xFFEB),
        extendedKey(0x5C, 0x5C, 126, Qt::Key_Super_R, 0xFFEC),
        extendedKey(0x5D, 0x5D, 127, Qt::Key_Menu, 0xFF67),
        extendedKey(0x2C, 0x37, 99, Qt::Key_Print, 0xFF61),
        extendedKey(0x90, 0x45, 69, Qt::Key_NumLock, 0xFF7F),
        extendedKey(0x2D, 0x52, 110, Qt::Key_Insert, 0xFF63),
        extendedKey(0x2E, 0x53, 111, Qt::Key_Delete, 0xFFFF),
        extendedKey(0x24, 0x47, 102, Qt::Key_Home, 0xFF50),
        extendedKey(0x23, 0x4F, 107, Qt::Key_End, 0xFF57),
        extendedKey(0x21, 0x49, 104, Qt::Key_PageUp, 0xFF55),
        extendedKey(0x22, 0x51, 109, Qt::Key_PageDown, 0xFF56),
        extendedKey(0x25, 0x4B, 105, Qt::Key_Left, 0xFF51),
        extendedKey(0x26, 0x48, 103, Qt::Key_Up, 0xFF52),
        extendedKey(0x27, 0x4D, 106, Qt::Key_Right, 0xFF53),
        extendedKey(0x28, 0x50, 108, Qt::Key_Down, 0xFF54),
    });
}

void addKeypad(std::vector<KeyDefinition> &keys)
{
    static constexpr quint8 digitScanCodes[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    for (int digit = 0; digit <= 9; ++digit) {
        const quint8 scan = digitScanCodes[digit];
        keys.push_back(keypadKey(static_cast<quint8>(0x60 + digit), scan, false, scan, Qt::Key_0 + digit,
                                 static_cast<quint32>(0xFFB0 + digit)));
    }
    keys.insert(keys.end(), {
        keypadKey(0x6E, 0x53, false, 83, Qt::Key_Period, 0xFFAE),
        keypadKey(0x6B, 0x4E, false, 78, Qt::Key_Plus, 0xFFAB),
        keypadKey(0x6D, 0x4A, false, 74, Qt::Key_Minus, 0xFFAD),
        keypadKey(0x6A, 0x37, false, 55, Qt::Key_Asterisk, 0xFFAA),
        keypadKey(0x6F, 0x35, true, 98, Qt::Key_Slash, 0xFFAF),
        keypadKey(0x0D, 0x1C, true, 96, Qt::Key_Enter, 0xFF8D),
    });
}

std::vector<KeyDefinition> buildTable()
{
    std::vector<KeyDefinition> keys;
    addLetterRow(keys, "QWERTYUIOP", 16);
    addLetterRow(keys, "ASDFGHJKL", 30);
    addLetterRow(keys, "ZXCVBNM", 44);
    addDigits(keys);
    addPunctuation(keys);
    addControlKeys(keys);
    addKeypad(keys);
    addFunctionKeys(keys);
    return keys;
}

// Other names Windows gives some keys: the generic modifiers, Cancel
// (Ctrl+Break) and Clear (keypad 5 without Num Lock).
struct VirtualKeyAlias {
    quint8 alias;
    quint8 virtualKey;
};
constexpr VirtualKeyAlias virtualKeyAliases[] = {
    {0x10, 0xA0}, {0x11, 0xA2}, {0x12, 0xA4}, {0x03, 0x13}, {0x0C, 0x65},
};

// Scan codes a key takes with a modifier held: Ctrl+Break and Alt+SysRq.
struct ScanCodeAlias {
    quint8 scanCode;
    bool extended;
    quint8 virtualKey;
};
constexpr ScanCodeAlias scanCodeAliases[] = {
    {0x46, true, 0x13},
    {0x54, false, 0x2C},
};

template<typename Predicate>
const KeyDefinition *findKey(Predicate predicate)
{
    const auto keys = keyDefinitions();
    const auto found = std::find_if(keys.begin(), keys.end(), predicate);
    return found == keys.end() ? nullptr : &*found;
}

const KeyDefinition *keyForVirtualKey(quint32 virtualKey)
{
    for (const VirtualKeyAlias &alias : virtualKeyAliases) {
        if (alias.alias == virtualKey)
            virtualKey = alias.virtualKey;
    }
    return findKey([virtualKey](const KeyDefinition &key) { return key.virtualKey == virtualKey; });
}

const KeyDefinition *keyForScanCode(quint8 scanCode, bool extended)
{
    for (const ScanCodeAlias &alias : scanCodeAliases) {
        if (alias.scanCode == scanCode && alias.extended == extended)
            return keyForVirtualKey(alias.virtualKey);
    }
    return findKey([=](const KeyDefinition &key) { return key.scanCode == scanCode && key.extended == extended; });
}

const KeyDefinition *keyForQtKey(int qtKey, bool keypad)
{
    if (qtKey == 0)
        return nullptr;
    if (const KeyDefinition *key = findKey([=](const KeyDefinition &k) { return k.qtKey == qtKey && k.keypad == keypad; }))
        return key;
    // Shifted symbols first, so that "+" is the main block's key and not the keypad's.
    if (const KeyDefinition *key = findKey([=](const KeyDefinition &k) { return k.qtShiftedKey == qtKey; }))
        return key;
    return findKey([=](const KeyDefinition &k) { return k.qtKey == qtKey; });
}

const KeyDefinition *keyForKeysym(quint32 keysym)
{
    if (keysym == 0)
        return nullptr;
    // Letters arrive as upper-case keysyms while Shift or Caps Lock is on.
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    return findKey([keysym](const KeyDefinition &key) { return key.keysym == keysym; });
}

} // namespace

std::span<const KeyDefinition> keyDefinitions()
{
    static const std::vector<KeyDefinition> table = buildTable();
    return table;
}

bool isExtendedKey(qint32 virtualKey)
{
    switch (virtualKey) {
    case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 40:
    case 44: case 45: case 46: case 91: case 92: case 93: case 111: case 144: case 163: case 165:
        return true;
    default:
        return false;
    }
}

WindowsKeyCodes fromQtKeyEvent(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode,
                               quint32 nativeVirtualKey)
{
    const KeyDefinition *key = nativeScanCode > 8 ? keyForXKeycode(nativeScanCode) : nullptr;
    if (!key)
        key = keyForQtKey(qtKey, modifiers.testFlag(Qt::KeypadModifier));
    if (!key)
        key = keyForKeysym(nativeVirtualKey);
    if (!key)
        return {};
    WindowsKeyCodes codes;
    codes.virtualKey = key->virtualKey;
    codes.scanCode = key->scanCode | (key->extended ? 0x100 : 0);
    codes.extended = codes.scanCode >= 256 || isExtendedKey(codes.virtualKey);
    return codes;
}

bool injectsAsExtended(qint32 virtualKey, qint32 scanCode, bool extendedKey)
{
    return extendedKey || static_cast<quint32>(scanCode) > 255 || isExtendedKey(virtualKey) || virtualKey == 3;
}

const KeyDefinition *keyForWindowsCodes(qint32 virtualKey, qint32 scanCode, bool extendedKey)
{
    const auto scan = static_cast<quint8>(scanCode & 0xFF);
    if (scan != 0) {
        if (const KeyDefinition *key = keyForScanCode(scan, injectsAsExtended(virtualKey, scanCode, extendedKey)))
            return key;
    }
    return keyForVirtualKey(static_cast<quint32>(virtualKey));
}

const KeyDefinition *keyForXKeycode(quint32 xKeycode)
{
    return findKey([xKeycode](const KeyDefinition &key) { return xKeycodeOf(key) == xKeycode; });
}

} // namespace mirel::input
