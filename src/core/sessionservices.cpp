/*
 * Fills SessionServices with this platform's signaling client, screen capturer and input injector,
 * leaving network empty so a plain QNetworkAccessManager is used.
 */
#include "core/sessionservices.h"

#include "network/signalingclient.h"

namespace mirel::core {

SessionServices SessionServices::platformDefaults()
{
    SessionServices services;
    services.signaling = std::make_unique<network::SignalingClient>();
    services.capturer = capture::createPlatformScreenCapturer();
    services.injector = input::createPlatformInputInjector();
    return services;
}

} // namespace mirel::core
