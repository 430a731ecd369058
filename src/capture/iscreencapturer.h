#pragma once

#include "capture/capturedframe.h"

#include <QString>
#include <memory>
#include <optional>

namespace mirel::capture {

// Grabs the host's desktop. captureFrame never waits: it returns nothing when
// the screen has not changed since the last delivered frame, or on failure
// (then lastError says why; it is never cleared by a success).
class IScreenCapturer {
public:
    virtual ~IScreenCapturer() = default;
    virtual bool initialize() = 0;
    virtual std::optional<CapturedFrame> captureFrame() = 0;
    virtual QString lastError() const = 0;
};

// The capturer of the platform this build runs on.
std::unique_ptr<IScreenCapturer> createPlatformScreenCapturer();

} // namespace mirel::capture
