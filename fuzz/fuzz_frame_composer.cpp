// Screen frames into the viewer's composer: one to three payloads a run, on
// an empty picture. Each payload is a 19-byte header and image bytes:
//   flags (1 byte): 1 patch, 2 the bytes are the "image_base64" text itself
//     (else their Base64), 4 another "image_format", 8 sizes as fractions,
//     16 "frame_kind" not a string
//   frame_width, frame_height, patch_x, patch_y (4 bytes each, signed, little-endian)
//   length of the image bytes (2 bytes, little-endian; cut to what is left)
// Whatever the composer keeps must fit the frame it was announced with and
// the largest screen there is; anything else aborts.
#include "core/remoteframecomposer.h"
#include "fuzzapplication.h"

#include <QJsonObject>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int headerSize = 19;
constexpr int maxPayloads = 3;

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool has(size_t count) const { return size - at >= count; }
    qint32 int32()
    {
        const qint32 value = qFromLittleEndian<qint32>(data + at);
        at += 4;
        return value;
    }
};

QJsonValue sizeValue(qint32 value, bool fraction)
{
    return fraction ? QJsonValue(value + 0.5) : QJsonValue(value);
}

QJsonObject nextPayload(Reader &in, qint64 &frameWidth, qint64 &frameHeight)
{
    const uint8_t flags = in.data[in.at++];
    frameWidth = in.int32();
    frameHeight = in.int32();
    const qint32 patchX = in.int32();
    const qint32 patchY = in.int32();
    const size_t length = qMin<size_t>(qFromLittleEndian<quint16>(in.data + in.at), in.size - in.at - 2);
    in.at += 2;
    const QByteArray bytes(reinterpret_cast<const char *>(in.data + in.at), qsizetype(length));
    in.at += length;

    const bool fraction = flags & 8;
    return {{QStringLiteral("session_id"), QStringLiteral("s-view")},
            {QStringLiteral("image_format"), flags & 4 ? QStringLiteral("PNG") : QStringLiteral("JPG")},
            {QStringLiteral("frame_kind"), flags & 16 ? QJsonValue(1) : QJsonValue(flags & 1 ? QStringLiteral("patch")
                                                                                                : QStringLiteral("full"))},
            {QStringLiteral("frame_width"), sizeValue(qint32(frameWidth), fraction)},
            {QStringLiteral("frame_height"), sizeValue(qint32(frameHeight), fraction)},
            {QStringLiteral("patch_x"), sizeValue(patchX, fraction)},
            {QStringLiteral("patch_y"), sizeValue(patchY, fraction)},
            {QStringLiteral("image_base64"), flags & 2 ? QString::fromLatin1(bytes) : QString::fromLatin1(bytes.toBase64())}};
}

void require(bool holds, const char *rule)
{
    if (holds)
        return;
    std::fprintf(stderr, "Frame rule broken: %s\n", rule);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    mirel::fuzzsupport::ensureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static mirel::core::RemoteFrameComposer composer;
    composer.clear();
    Reader in{data, size};
    for (int count = 0; count < maxPayloads && in.has(headerSize); ++count) {
        qint64 frameWidth = 0;
        qint64 frameHeight = 0;
        const QJsonObject payload = nextPayload(in, frameWidth, frameHeight);
        if (!composer.apply(payload))
            continue;
        const QImage &image = composer.image();
        require(!image.isNull(), "an applied frame left no picture");
        require(image.width() <= frameWidth && image.height() <= frameHeight,
                "the picture is larger than the frame it came with");
        require(image.width() <= 7680 && image.height() <= 4320, "the picture is larger than any screen");
    }
    return 0;
}
