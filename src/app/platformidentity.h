#pragma once

namespace mirel {

// How the desktop shell knows this program's windows as one application:
// its desktop file name on Linux, its AppUserModelID on Windows.
class PlatformIdentity {
public:
    static constexpr const char *appUserModelId = "Vexlund.Corvane";
    static constexpr const char *desktopFileName = "corvane";

    // False when the system refused it.
    static bool apply();
};

} // namespace mirel
