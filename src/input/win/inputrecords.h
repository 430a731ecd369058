#pragma once

#include "input/inputevent.h"

#include <windows.h>

#include <vector>

namespace mirel::input {

// The Windows input records one viewer event becomes. Kept apart from
// SendInput so what is sent can be checked without sending it.
class InputRecords {
public:
    static constexpr DWORD absoluteMoveFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;

    // A pointer move over the whole virtual desktop (0 … 65535 on each axis).
    static INPUT pointerMove(double x, double y);
    // A button or wheel lands where the viewer aimed it: a move to the
    // event's position, then the action, sent together so nothing comes between.
    static std::vector<INPUT> forEvent(const InputEvent &event);
    static INPUT buttonOnly(MouseButton button, bool pressed);
    static INPUT keyboard(qint32 keyCode, qint32 scanCode, bool extendedKey, bool pressed);
    // The same key, going up: what a held key needs when control ends.
    static INPUT released(INPUT pressedKey);

    // The virtual keys whose scan codes carry the E0 prefix.
    static bool isExtendedVirtualKey(quint32 virtualKey);
};

} // namespace mirel::input
