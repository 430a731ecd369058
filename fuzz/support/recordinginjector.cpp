#include "recordinginjector.h"

#include "input/windowskeymap.h"

#include <cstdio>
#include <cstdlib>

namespace mirel::fuzzsupport {

namespace {

[[noreturn]] void broken(const char *rule)
{
    std::fprintf(stderr, "Remote input rule broken: %s\n", rule);
    std::abort();
}

bool operates(const input::InputEvent &event)
{
    return event.type == input::InputEventType::MouseWheel
           || (event.type != input::InputEventType::MouseMove && event.pressed);
}

} // namespace

void RecordingInjector::setControlAllowed(bool allowed)
{
    if (allowed && !userApproving)
        broken("control allowed without the host's user approving it");
    controlAllowed = allowed;
}

bool RecordingInjector::inject(const input::InputEvent &event)
{
    if (!hostSide)
        broken("a viewer injected input");
    if (event.type != input::InputEventType::MouseMove && !controlAllowed)
        broken("input other than a pointer move reached the injector without control");
    if (operates(event) && onOwnWindow(event))
        broken("input aimed at one of the program's own windows reached the injector");
    if (event.type == input::InputEventType::Key) {
        // What the host's injector looks up for every key.
        input::injectsAsExtended(event.keyCode, event.scanCode, event.extendedKey);
        input::keyForWindowsCodes(event.keyCode, event.scanCode, event.extendedKey);
    }
    ++injected;
    return true;
}

} // namespace mirel::fuzzsupport
