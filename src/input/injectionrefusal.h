#pragma once

#include <QString>
#include <optional>

namespace mirel::input {

class IInputInjector;

// Why an injector must refuse an event before acting on it, checked the same
// way on every platform: control first, then whether the desktop takes input.
class InjectionRefusal {
public:
    static std::optional<QString> reason(bool controlAllowed, const IInputInjector &injector);
};

} // namespace mirel::input
