/*
 * Picks the screen capturer for the build's platform. On Windows it is desktop duplication with
 * GDI as the fallback; elsewhere it is the X11 capturer. The caller owns the result and must
 * initialize it.
 */
#include "capture/iscreencapturer.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "capture/win/fallbackscreencapturer.h"
#include "capture/win/gdiscreencapturer.h"
#else
#include "capture/xcb/xcbscreencapturer.h"
#endif

namespace mirel::capture {

std::unique_ptr<IScreenCapturer> createPlatformScreenCapturer()
{
#ifdef Q_OS_WIN
    return std::make_unique<FallbackScreenCapturer>(std::make_unique<DxgiScreenCapturer>(),
                                                    std::make_unique<GdiScreenCapturer>());
#else
    return std::make_unique<XcbScreenCapturer>();
#endif
}

} // namespace mirel::capture
