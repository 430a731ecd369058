#include "input/win/inputrecords.h"

#include <algorithm>
#include <cmath>

namespace mirel::input {

namespace {

LONG absoluteAxis(double normalised)
{
    if (std::isnan(normalised))
        normalised = 0;
    return LONG(std::clamp(normalised, 0.0, 1.0) * 65535.0);
}

DWORD buttonFlags(MouseButton button, bool pressed)
{
    switch (button) {
    case MouseButton::Left:
        return pressed ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    case MouseButton::Right:
        return pressed ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    case MouseButton::Middle:
        return pressed ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    default:
        return 0;
    }
}

INPUT mouseInput(DWORD flags)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    return input;
}

} // namespace

INPUT InputRecords::pointerMove(double x, double y)
{
    INPUT input = mouseInput(absoluteMoveFlags);
    input.mi.dx = absoluteAxis(x);
    input.mi.dy = absoluteAxis(y);
    return input;
}

INPUT InputRecords::buttonOnly(MouseButton button, bool pressed)
{
    return mouseInput(buttonFlags(button, pressed));
}

std::vector<INPUT> InputRecords::forEvent(const InputEvent &event)
{
    switch (event.type) {
    case InputEventType::MouseButton:
        return {pointerMove(event.x, event.y), buttonOnly(event.button, event.pressed)};
    case InputEventType::MouseWheel: {
        INPUT wheel = mouseInput(MOUSEEVENTF_WHEEL);
        wheel.mi.mouseData = DWORD(event.wheelDelta);
        return {pointerMove(event.x, event.y), wheel};
    }
    case InputEventType::Key:
        return {keyboard(event.keyCode, event.scanCode, event.extendedKey, event.pressed)};
    default:
        return {pointerMove(event.x, event.y)};
    }
}

bool InputRecords::isExtendedVirtualKey(quint32 virtualKey)
{
    switch (virtualKey) {
    case VK_CANCEL: case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME:
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: case VK_SNAPSHOT:
    case VK_INSERT: case VK_DELETE: case VK_LWIN: case VK_RWIN: case VK_APPS:
    case VK_DIVIDE: case VK_NUMLOCK: case VK_RCONTROL: case VK_RMENU:
        return true;
    default:
        return false;
    }
}

INPUT InputRecords::keyboard(qint32 keyCode, qint32 scanCode, bool extendedKey, bool pressed)
{
    const UINT virtualKey = quint32(keyCode) < 255 ? UINT(keyCode) : 255;
    UINT scan = UINT(scanCode);
    if (scan == 0) {
        scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC_EX);
        if ((scan & 0xFFFF) == 0)
            scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    }
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    if ((scan & 0xFF) != 0) {
        input.ki.wScan = WORD(scan & 0xFF);
        // Windows ignores the virtual key beside a scan code; hosts whose
        // layout cannot place the scan code (Wine on a bare X server) use it.
        if (virtualKey != 255)
            input.ki.wVk = WORD(virtualKey);
        input.ki.dwFlags = KEYEVENTF_SCANCODE;
        if (extendedKey || isExtendedVirtualKey(virtualKey) || quint32(scanCode) > 255)
            input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    } else {
        input.ki.wVk = WORD(virtualKey);
    }
    if (!pressed)
        input.ki.dwFlags |= KEYEVENTF_KEYUP;
    return input;
}

INPUT InputRecords::released(INPUT pressedKey)
{
    pressedKey.ki.dwFlags |= KEYEVENTF_KEYUP;
    return pressedKey;
}

} // namespace mirel::input
