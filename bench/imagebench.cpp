// Scaling and change detection of one frame, against plain memcmp.
#include "capture/framediffer.h"
#include "desktopcontent.h"

#include <benchmark/benchmark.h>

#include <cstring>

using mirel::capture::CapturedFrame;
using mirel::capture::FrameDiffer;

namespace {

// A range of 1920 gives 1920x1080; any other value gives 1366x768.
QSize frameSize(const benchmark::State &state)
{
    return state.range(0) == 1920 ? QSize(1920, 1080) : QSize(1366, 768);
}

// The bytes are copied as a whole, and RGB32 rows are exactly width * 4 bytes, so the indices
// below hold.
CapturedFrame frameOf(const QImage &image)
{
    CapturedFrame frame;
    frame.width = image.width();
    frame.height = image.height();
    frame.pixels = QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    return frame;
}

void scaleToWidth(benchmark::State &state)
{
    const QImage image = desktopContent(QSize(1920, 1080));
    for (auto _ : state)
        benchmark::DoNotOptimize(image.scaledToWidth(1366, Qt::FastTransformation));
}

void frameDifferOneBlock(benchmark::State &state)
{
    const CapturedFrame previous = frameOf(desktopContent(frameSize(state)));
    CapturedFrame current = previous;
    // This flips a bit in the first byte of the centre pixel. For 1920x1080 that is byte (540 *
    // 1920 + 960) * 4 = 4151040.
    current.pixels[(qsizetype(previous.height / 2) * previous.width + previous.width / 2) * 4] ^= 0x40;
    const FrameDiffer differ(48);
    for (auto _ : state)
        benchmark::DoNotOptimize(differ.computeDirtyRects(previous, current));
    // Throughput is counted in pixels compared per frame, to match memcmpFrames.
    state.SetItemsProcessed(state.iterations() * previous.width * previous.height);
}

void memcmpFrames(benchmark::State &state)
{
    const CapturedFrame previous = frameOf(desktopContent(frameSize(state)));
    CapturedFrame current = previous;
    // Only the last byte differs, so memcmp must scan the whole buffer before it finds the
    // difference, which is its worst case.
    current.pixels[current.pixels.size() - 1] ^= 0x40;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memcmp(previous.pixels.constData(), current.pixels.constData(),
                                             size_t(previous.pixels.size())));
    state.SetItemsProcessed(state.iterations() * previous.width * previous.height);
}

} // namespace

BENCHMARK(scaleToWidth)->Name("scale_1920x1080_to_1366_nearest")->Unit(benchmark::kMillisecond);
BENCHMARK(frameDifferOneBlock)->Name("frame_differ_one_block")->Arg(1366)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(memcmpFrames)->Name("memcmp_frames_reference")->Arg(1366)->Arg(1920)->Unit(benchmark::kMillisecond);
