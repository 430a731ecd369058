#pragma once

#include "capture/iscreencapturer.h"
#include "capture/win/dxgiscreencapturer.h"

#include <memory>

namespace mirel::capture {

// Desktop duplication where it can start, another capturer (GDI) where it
// cannot. Whatever stops duplication from starting, the fallback takes over
// and the reason is logged once. A lasting reason (no implementation, an
// unsupported driver or adapter, no device or output) rules duplication out
// for this capturer; a passing one (the secure desktop, too many duplications,
// a disconnected remote session) leaves it to be tried at the next initialize.
// When access to the desktop is lost mid-session, duplication is restarted at
// once and, should that fail, the fallback carries on until the next initialize.
class FallbackScreenCapturer final : public IScreenCapturer {
public:
    FallbackScreenCapturer(std::unique_ptr<DxgiScreenCapturer> duplication,
                           std::unique_ptr<IScreenCapturer> fallback);

    bool initialize() override;
    std::optional<CapturedFrame> captureFrame() override;
    QString lastError() const override;

private:
    enum class Source { None, Duplication, Fallback };

    bool startFallback();
    std::optional<CapturedFrame> recoverLostAccess();
    void noteDuplicationFailure();

    std::unique_ptr<DxgiScreenCapturer> duplication;
    std::unique_ptr<IScreenCapturer> fallback;
    Source source = Source::None;
    bool duplicationRuledOut = false;
};

} // namespace mirel::capture
