#pragma once

#include "capture/capturedframe.h"
#include "capture/framediffer.h"
#include "core/framedecision.h"

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <optional>

namespace mirel::core {

// The host's side of the frame stream: scales a screen image to the width
// limit, compares it with the last frame sent and turns it into a full frame
// or a patch, JPEG-encoded into a "screen_frame" payload.
class FrameEncoder {
public:
    void setLimits(int maxFrameWidth, int jpegQuality);
    // Forgets everything sent, so the next frame is a full one.
    void reset();

    // True when the frame differs from the last one sent (or none was sent).
    bool hasChanged(const capture::CapturedFrame &frame) const;

    // The payload for this image, or nothing when it cannot be encoded (the
    // state is then unchanged, so the next frame compares with the last sent).
    std::optional<QJsonObject> encode(const QImage &image, const QString &sessionId, const QDateTime &now);
    // The same for a captured frame, which it takes over instead of copying.
    std::optional<QJsonObject> encode(capture::CapturedFrame frame, const QString &sessionId, const QDateTime &now);

private:
    std::optional<QJsonObject> encodeScaled(capture::CapturedFrame current, const QImage &frame,
                                            const QString &sessionId, const QDateTime &now);

    int maxFrameWidth = 1366;
    int jpegQuality = 60;
    capture::FrameDiffer differ{48};
    std::optional<capture::CapturedFrame> lastSentFrame;
    FrameHistory history;
};

} // namespace mirel::core
