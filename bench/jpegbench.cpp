// The frame codec against the TurboJPEG floor and Qt's own JPEG, and the
// Base64 wrapping of a frame.
#include "capture/jpegcodec.h"
#include "desktopcontent.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QBuffer>
#include <memory>

using mirel::capture::JpegCodec;

namespace {

// A range of 1920 gives 1920x1080; any other value gives 1366x768.
QImage content(const benchmark::State &state)
{
    return desktopContent(state.range(0) == 1920 ? QSize(1920, 1080) : QSize(1366, 768));
}

// Items are pixels per frame. The jpeg_kb counter holds the size of the last output, in KiB.
void countPixels(benchmark::State &state, const QImage &image, qsizetype bytes)
{
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
    state.counters["jpeg_kb"] = double(bytes) / 1024.0;
}

// Lets a unique_ptr release the TurboJPEG handle with tjDestroy on every return path.
struct TurboDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using TurboHandle = std::unique_ptr<void, TurboDeleter>;

void codecEncode(benchmark::State &state)
{
    const QImage image = content(state);
    const int quality = int(state.range(1));
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = JpegCodec::encode(image, quality).value().size();
    countPixels(state, image, bytes);
}

// The library alone: one handle and one output buffer for every frame.
void turboCompress(benchmark::State &state)
{
    const QImage image = content(state);
    const TurboHandle handle(tjInitCompress());
    // tjBufSize gives the worst-case size for 4:2:0, so with TJFLAG_NOREALLOC the preallocated
    // buffer never needs to grow.
    unsigned long capacity = tjBufSize(image.width(), image.height(), TJSAMP_420);
    auto *buffer = tjAlloc(int(capacity));
    unsigned long size = 0;
    for (auto _ : state) {
        // tjCompress2 overwrites size with the bytes it produced, so the buffer's capacity is
        // passed in again on each call.
        size = capacity;
        // Format_RGB32 is B, G, R, X in memory on little-endian machines, which matches TJPF_BGRX.
        // bytesPerLine is passed as the pitch.
        tjCompress2(handle.get(), image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                    TJPF_BGRX, &buffer, &size, TJSAMP_420, int(state.range(1)), TJFLAG_NOREALLOC);
    }
    countPixels(state, image, qsizetype(size));
    tjFree(buffer);
}

// The decoded pixels go into the image's own buffer on each iteration, so no output allocation is
// timed.
void turboDecompress(benchmark::State &state)
{
    QImage image = content(state);
    // The input is encoded once, at quality 60, as the benchmark names with _q60 state.
    const QByteArray jpeg = JpegCodec::encode(image, 60).value();
    const TurboHandle handle(tjInitDecompress());
    for (auto _ : state)
        tjDecompress2(handle.get(), reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size(),
                      image.bits(), image.width(), int(image.bytesPerLine()), image.height(), TJPF_BGRX, 0);
    countPixels(state, image, jpeg.size());
}

void codecDecode(benchmark::State &state)
{
    const QImage image = content(state);
    const QByteArray jpeg = JpegCodec::encode(image, 60).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(JpegCodec::decode(jpeg));
    countPixels(state, image, jpeg.size());
}

// A fresh QByteArray and QBuffer are made on each iteration, so their allocation is timed here,
// unlike in turboCompress.
void qtSave(benchmark::State &state)
{
    const QImage image = content(state);
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", int(state.range(1)));
        bytes = jpeg.size();
    }
    countPixels(state, image, bytes);
}

void qtLoad(benchmark::State &state)
{
    const QImage image = content(state);
    const QByteArray jpeg = JpegCodec::encode(image, 60).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(QImage::fromData(jpeg, "JPG"));
    countPixels(state, image, jpeg.size());
}

// 330 KiB of bytes taken from the top byte of a fixed-seed linear congruential generator, so every
// run wraps the same data.
QByteArray frameSizedBytes()
{
    QByteArray bytes(330 * 1024, Qt::Uninitialized);
    quint32 state = 7;
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

void base64Encode(benchmark::State &state)
{
    const QByteArray bytes = frameSizedBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes.toBase64());
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void base64Decode(benchmark::State &state)
{
    const QByteArray text = frameSizedBytes().toBase64();
    for (auto _ : state)
        benchmark::DoNotOptimize(QByteArray::fromBase64(text));
    // Decode is counted over the Base64 text, which is 4/3 of the input: 337920 bytes become
    // 450560 characters.
    state.SetBytesProcessed(state.iterations() * text.size());
}

// Two widths times two qualities, so each benchmark that applies this runs four times.
void sizesAndQualities(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"width", "quality"})->Unit(benchmark::kMillisecond);
    for (int width : {1366, 1920})
        for (int quality : {60, 76})
            benchmark->Args({width, quality});
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgName("width")->Arg(1366)->Arg(1920)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(codecEncode)->Name("jpeg_codec_encode")->Apply(sizesAndQualities);
BENCHMARK(turboCompress)->Name("turbojpeg_compress_floor")->Apply(sizesAndQualities);
BENCHMARK(qtSave)->Name("qt_jpeg_save")->Apply(sizesAndQualities);
BENCHMARK(codecDecode)->Name("jpeg_codec_decode_q60")->Apply(sizes);
BENCHMARK(turboDecompress)->Name("turbojpeg_decompress_floor_q60")->Apply(sizes);
BENCHMARK(qtLoad)->Name("qt_jpeg_load_q60")->Apply(sizes);
BENCHMARK(base64Encode)->Name("base64_encode_330KB")->Unit(benchmark::kMicrosecond);
BENCHMARK(base64Decode)->Name("base64_decode_330KB")->Unit(benchmark::kMicrosecond);
