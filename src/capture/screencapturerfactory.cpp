#include "capture/iscreencapturer.h"
#include "capture/xcb/xcbscreencapturer.h"

namespace mirel::capture {

std::unique_ptr<IScreenCapturer> createPlatformScreenCapturer()
{
    return std::make_unique<XcbScreenCapturer>();
}

} // namespace mirel::capture
