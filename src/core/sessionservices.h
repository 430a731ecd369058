#pragma once

#include "network/isignalingclient.h"

#include <memory>

namespace mirel::core {

// The platform pieces the session controller works through. The program uses
// the defaults; a test may hand in others.
struct SessionServices {
    std::unique_ptr<network::SignalingChannel> signaling;

    static SessionServices platformDefaults();
};

} // namespace mirel::core
