#pragma once

#include "capture/capturedframe.h"
#include "capture/framediffer.h"
#include "core/framedecision.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <optional>

namespace mirel::core {

// A "screen_frame" payload with its picture inside as "image_base64", the
// form a session in the clear sends.
QJsonObject withPictureInside(QJsonObject payload, const QByteArray &picture);

// What became of one screen image. The picture stays raw beside its payload
// until sending: a sealed frame carries it as bytes, a plain one as Base64.
struct EncodedFrame {
    enum class Outcome { Ready, Unchanged, EncodeFailed };
    Outcome outcome = Outcome::Ready;
    QJsonObject payload; // the "screen_frame" payload when Ready, without the picture
    QByteArray picture;  // its JPEG

    QJsonObject plainPayload() const { return withPictureInside(payload, picture); }
};

// The host's side of the frame stream: scales a screen image to the width
// limit, compares it with the last frame sent and turns it into a full frame
// or a patch, JPEG-encoded for a "screen_frame" payload.
class FrameEncoder {
public:
    void setLimits(int maxFrameWidth, int jpegQuality);
    // Forgets everything sent, so the next frame is a full one.
    void reset();

    // The payload for this image, always sent (a full frame when nothing
    // changed). After a failed encode the state is unchanged, so the next
    // frame compares with the last one sent.
    EncodedFrame encode(const QImage &image, const QString &sessionId, const QDateTime &now);
    // The same for a captured frame, which it takes over instead of copying;
    // Unchanged when it equals the last frame sent, so nothing need be sent.
    EncodedFrame encode(capture::CapturedFrame frame, const QString &sessionId, const QDateTime &now);

private:
    EncodedFrame encodeScaled(capture::CapturedFrame current, const QImage &frame, const QList<QRect> &dirty,
                              const QString &sessionId, const QDateTime &now);
    QList<QRect> dirtyAgainstLastSent(const capture::CapturedFrame &frame) const;

    int maxFrameWidth = 1366;
    int jpegQuality = 60;
    capture::FrameDiffer differ{48};
    std::optional<capture::CapturedFrame> lastSentFrame;
    FrameHistory history;
};

} // namespace mirel::core
