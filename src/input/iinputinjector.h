#pragma once

#include "input/inputevent.h"

#include <QString>
#include <memory>

namespace mirel::input {

// Acts out the viewer's input on the host's desktop, only while allowed.
class IInputInjector {
public:
    virtual ~IInputInjector() = default;
    virtual void setControlAllowed(bool allowed) = 0;
    virtual bool isInputDesktopAvailable() const = 0;
    virtual bool inject(const InputEvent &event) = 0;
    virtual QString lastError() const = 0;
    // Lets go of every key and button this injector still holds down, so a
    // viewer that leaves mid-press cannot leave them stuck on the host.
    virtual void releaseAll() = 0;
};

// The injector of the platform this build runs on.
std::unique_ptr<IInputInjector> createPlatformInputInjector();

} // namespace mirel::input
