#pragma once

#include "input/iinputinjector.h"

#include <functional>

namespace mirel::fuzzsupport {

// An injector that acts out nothing, but resolves each event as the host's
// injector would and aborts the process on what should never happen: control
// allowed while the host's user is not approving, anything but a pointer move
// while control is not allowed, a click, wheel turn or key press landing on
// one of the program's own windows, or any event at all on a viewer.
class RecordingInjector : public input::IInputInjector {
public:
    using OwnWindowTest = std::function<bool(const input::InputEvent &event)>;

    RecordingInjector(bool hostSide, OwnWindowTest onOwnWindow)
        : hostSide(hostSide), onOwnWindow(std::move(onOwnWindow))
    {
    }

    void setControlAllowed(bool allowed) override;
    bool isInputDesktopAvailable() const override { return true; }
    bool inject(const input::InputEvent &event) override;
    QString lastError() const override { return {}; }
    void releaseAll() override {}

    bool controlAllowed = false;
    // Set by the harness while the host's user approves a request.
    bool userApproving = false;
    qint64 injected = 0;

private:
    bool hostSide;
    OwnWindowTest onOwnWindow;
};

} // namespace mirel::fuzzsupport
