#pragma once

#include "capture/iscreencapturer.h"
#include "input/iinputinjector.h"
#include "network/isignalingclient.h"

#include <memory>

namespace mirel::core {

// The platform pieces the session controller works through. The program uses
// the defaults; a test may hand in others.
struct SessionServices {
    std::unique_ptr<network::SignalingChannel> signaling;
    std::unique_ptr<capture::IScreenCapturer> capturer;
    std::unique_ptr<input::IInputInjector> injector;

    static SessionServices platformDefaults();
};

} // namespace mirel::core
