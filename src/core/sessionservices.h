#pragma once

#include "capture/iscreencapturer.h"
#include "input/iinputinjector.h"
#include "network/isignalingclient.h"

#include <QNetworkAccessManager>
#include <memory>

namespace mirel::core {

// The platform pieces the session controller works through. The program uses
// the defaults; a test may hand in others.
struct SessionServices {
    std::unique_ptr<network::SignalingChannel> signaling;
    std::unique_ptr<capture::IScreenCapturer> capturer;
    std::unique_ptr<input::IInputInjector> injector;
    // The HTTP transport to the server; none means a plain QNetworkAccessManager.
    std::unique_ptr<QNetworkAccessManager> network = nullptr;

    static SessionServices platformDefaults();
};

} // namespace mirel::core
