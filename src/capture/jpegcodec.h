#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace mirel::capture {

// JPEG for screen frames, straight from and to 32-bit blue, green, red, alpha
// pixels. Quality numbers mean what they mean for QImage's own JPEG writer;
// chroma is subsampled 4:2:0.
class JpegCodec {
public:
    // Images claiming more pixels than this on either side are not decoded.
    static constexpr int maxDimension = 16384;

    // Nothing for a null image or when the encoder fails.
    static std::optional<QByteArray> encode(const QImage &image, int quality);

    // An image in QImage::Format_RGB32, or a null image for anything that is
    // not a complete JPEG of at most limit's size (checked before allocating).
    static QImage decode(const QByteArray &jpeg, const QSize &limit = QSize(maxDimension, maxDimension));
};

} // namespace mirel::capture
