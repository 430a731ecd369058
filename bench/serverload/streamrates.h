#pragma once

namespace mirel::serverload {

// What each session streams: frames host to viewer, input events back.
struct StreamRates {
    int frameBytes = 60 * 1024;
    int framesPerSecond = 10;
    int inputsPerSecond = 30;
};

} // namespace mirel::serverload
