#pragma once

#include "latencysamples.h"

namespace mirel::serverload {

// The relay latencies of a group of sessions: input events from viewer to
// host, frames from host to viewer.
struct SessionLatencies {
    int sessions = 0;
    LatencySamples input;
    LatencySamples frame;
};

} // namespace mirel::serverload
