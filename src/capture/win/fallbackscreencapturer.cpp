/*
 * Chooses at each initialize between desktop duplication and the fallback capturer, and records in
 * source which one captureFrame and lastError use. A failed duplication start is classified by its
 * HRESULT. Lasting causes set duplicationRuledOut, so later initialize calls go straight to the
 * fallback. During capture, a duplication that stopped duplicating is restarted at once, and if
 * that fails the fallback serves until the next initialize.
 */
#include "capture/win/fallbackscreencapturer.h"

#include "storage/clientlog.h"

#include <dxgi1_2.h>

namespace mirel::capture {

namespace {

struct DuplicationFailure {
    QString reason;
    bool lasting = true;
};

// Codes not named here (and failures without one) are taken as lasting: they
// come from the device or output itself, which a retry would not change.
DuplicationFailure describeFailure(HRESULT code)
{
    switch (code) {
    case E_NOTIMPL:
        return {QStringLiteral("it is not implemented on this system"), true};
    case DXGI_ERROR_UNSUPPORTED:
        return {QStringLiteral("the display driver or adapter does not support it"), true};
    case E_ACCESSDENIED:
        return {QStringLiteral("the secure desktop (sign-in, lock screen or elevation prompt) is showing"), false};
    case DXGI_ERROR_NOT_CURRENTLY_AVAILABLE:
        return {QStringLiteral("too many programs duplicate the desktop, or a remote session holds it"), false};
    case DXGI_ERROR_SESSION_DISCONNECTED:
        return {QStringLiteral("the remote session is disconnected"), false};
    default:
        return {QStringLiteral("the graphics device or display output could not be used for it"), true};
    }
}

} // namespace

FallbackScreenCapturer::FallbackScreenCapturer(std::unique_ptr<DxgiScreenCapturer> duplication,
                                               std::unique_ptr<IScreenCapturer> fallback)
    : duplication(std::move(duplication))
    , fallback(std::move(fallback))
{
}

bool FallbackScreenCapturer::initialize()
{
    if (!duplicationRuledOut) {
        if (duplication->initialize()) {
            source = Source::Duplication;
            return true;
        }
        noteDuplicationFailure();
    }
    return startFallback();
}

bool FallbackScreenCapturer::startFallback()
{
    // source is set before the fallback starts, so even a failed fallback start leaves
    // captureFrame and lastError pointed at the fallback.
    source = Source::Fallback;
    return fallback->initialize();
}

void FallbackScreenCapturer::noteDuplicationFailure()
{
    // lastFailure is S_OK when no code was recorded, and the default case of describeFailure
    // treats that as lasting.
    const DuplicationFailure failure = describeFailure(duplication->lastFailure());
    duplicationRuledOut = failure.lasting;
    ClientLog::warning(QStringLiteral("capture"),
                       QStringLiteral("Desktop duplication cannot start (%1); capturing the screen with GDI %2.")
                           .arg(failure.reason,
                                failure.lasting ? QStringLiteral("from now on")
                                                : QStringLiteral("until capture starts again")),
                       {{QStringLiteral("error"), duplication->lastError()}});
}

std::optional<CapturedFrame> FallbackScreenCapturer::captureFrame()
{
    if (source == Source::Fallback)
        return fallback->captureFrame();
    std::optional<CapturedFrame> frame = duplication->captureFrame();
    // The result is returned as it is when a frame came, when initialize was never called
    // (duplication then reports it is not initialized), or when duplication is still alive and
    // merely had nothing new or failed. Only a lost duplication goes on to recovery.
    if (frame || source == Source::None || duplication->isDuplicating())
        return frame;
    return recoverLostAccess();
}

// The desktop switched or the display mode changed: a new duplication usually
// starts at once; on the secure desktop it cannot, and GDI fills in.
std::optional<CapturedFrame> FallbackScreenCapturer::recoverLostAccess()
{
    ClientLog::info(QStringLiteral("capture"), QStringLiteral("Desktop duplication lost the desktop; restarting it."));
    // The restarted duplication is asked for a frame at once; it may still be empty if nothing has
    // changed yet.
    if (duplication->initialize())
        return duplication->captureFrame();
    noteDuplicationFailure();
    if (!startFallback())
        return std::nullopt;
    return fallback->captureFrame();
}

QString FallbackScreenCapturer::lastError() const
{
    return source == Source::Fallback ? fallback->lastError() : duplication->lastError();
}

} // namespace mirel::capture
