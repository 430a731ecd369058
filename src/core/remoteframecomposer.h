#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>

#include <optional>

namespace mirel::core {

// The viewer's picture of the remote desktop, built from "screen_frame"
// payloads: a full frame replaces it, a patch is painted into it.
class RemoteFrameComposer {
public:
    // Applies one payload with its picture inside as "image_base64"; false
    // when it was dropped (undecodable, or sizes and positions that no real
    // screen has). Frames come from the other side, so nothing is allocated
    // before those checks pass.
    bool apply(const QJsonObject &payload);
    // The same for a payload whose picture came beside it as JPEG bytes.
    bool apply(const QJsonObject &payload, const QByteArray &jpeg);
    const QImage &image() const { return composed; }
    void clear() { composed = QImage(); }

private:
    struct Placement {
        bool patch = false;
        qint64 frameWidth = 0;
        qint64 frameHeight = 0;
        qint64 patchX = 0;
        qint64 patchY = 0;
    };
    static std::optional<Placement> placementOf(const QJsonObject &payload);
    bool compose(const Placement &placement, const QByteArray &jpeg);

    QImage composed;
};

} // namespace mirel::core
