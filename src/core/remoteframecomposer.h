#pragma once

#include <QImage>
#include <QJsonObject>

namespace mirel::core {

// The viewer's picture of the remote desktop, built from "screen_frame"
// payloads: a full frame replaces it, a patch is painted into it.
class RemoteFrameComposer {
public:
    // Applies one payload; false when it was dropped (undecodable, or sizes
    // and positions that no real screen has). Frames come from the other
    // side, so nothing is allocated before those checks pass.
    bool apply(const QJsonObject &payload);
    const QImage &image() const { return composed; }
    void clear() { composed = QImage(); }

private:
    QImage composed;
};

} // namespace mirel::core
