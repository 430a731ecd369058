#pragma once

#include "input/iinputinjector.h"

#include <windows.h>

#include <map>
#include <set>
#include <tuple>

namespace mirel::input {

// Injects the viewer's input into the Windows desktop with SendInput, and
// only into the user's own desktop: a secure desktop (sign-in, elevation
// prompt) takes nothing. It remembers what it holds down, so it can let go
// of it when control ends.
class SendInputInjector final : public IInputInjector {
public:
    void setControlAllowed(bool allowed) override;
    // True while the desktop that receives user input is "Default".
    bool isInputDesktopAvailable() const override;
    bool inject(const InputEvent &event) override;
    QString lastError() const override;
    void releaseAll() override;

private:
    // A key as the viewer names it; its release must name it the same way.
    using KeyIdentity = std::tuple<qint32, qint32, bool>;

    bool send(std::vector<INPUT> records);
    void remember(const InputEvent &event, const std::vector<INPUT> &records);

    bool controlAllowed = false;
    QString errorText;
    std::map<KeyIdentity, INPUT> pressedKeys;
    std::set<MouseButton> pressedButtons;
};

} // namespace mirel::input
