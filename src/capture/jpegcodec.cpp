#include "capture/jpegcodec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace mirel::capture {

namespace {

// What QImage's JPEG writer uses for a quality of -1.
constexpr int defaultQuality = 75;

struct HandleDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using TurboHandle = std::unique_ptr<void, HandleDeleter>;

struct BufferDeleter {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};
using TurboBuffer = std::unique_ptr<unsigned char, BufferDeleter>;

int effectiveQuality(int quality)
{
    return quality < 0 ? defaultQuality : std::clamp(quality, 1, 100);
}

bool isBgraInMemory(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
}

} // namespace

std::optional<QByteArray> JpegCodec::encode(const QImage &image, int quality)
{
    if (image.isNull())
        return std::nullopt;
    // Both formats keep blue, green, red, alpha in memory on little-endian
    // machines; anything else (premultiplied alpha included) is converted.
    const QImage source = isBgraInMemory(image.format()) ? image : image.convertToFormat(QImage::Format_RGB32);
    const TurboHandle handle(tjInitCompress());
    if (!handle)
        return std::nullopt;

    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
    const int result = tjCompress2(handle.get(), source.constBits(), source.width(), int(source.bytesPerLine()),
                                   source.height(), TJPF_BGRX, &output, &outputSize, TJSAMP_420,
                                   effectiveQuality(quality), 0);
    const TurboBuffer owned(output);
    if (result != 0 || !output)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(output), qsizetype(outputSize));
}

QImage JpegCodec::decode(const QByteArray &jpeg, const QSize &limit)
{
    if (jpeg.isEmpty())
        return {};
    const TurboHandle handle(tjInitDecompress());
    if (!handle)
        return {};

    auto *data = reinterpret_cast<unsigned char *>(const_cast<char *>(jpeg.constData()));
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0)
        return {};
    // Check the claimed size before allocating anything for it.
    if (width < 1 || height < 1 || width > qMin(maxDimension, limit.width())
        || height > qMin(maxDimension, limit.height()))
        return {};

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Stop at the first warning (truncated or corrupt data) instead of
    // painting grey, and refuse progressive files with absurd scan counts.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjDecompress2(handle.get(), data, size, image.bits(), width, int(image.bytesPerLine()), height, TJPF_BGRX,
                      flags)
        != 0)
        return {};
    return image;
}

} // namespace mirel::capture
