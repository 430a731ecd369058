/*
 * Returns the first reason an event must be refused, checking permission before asking the
 * injector about the desktop; no reason means the event may proceed.
 */
#include "input/injectionrefusal.h"

#include "input/iinputinjector.h"

namespace mirel::input {

std::optional<QString> InjectionRefusal::reason(bool controlAllowed, const IInputInjector &injector)
{
    if (!controlAllowed)
        return QStringLiteral("Remote control is not permitted for this session.");
    if (!injector.isInputDesktopAvailable())
        return QStringLiteral("Input injection is unavailable on the current desktop.");
    return std::nullopt;
}

} // namespace mirel::input
