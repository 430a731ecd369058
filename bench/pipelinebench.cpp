// The whole per-frame work on each side, as the session runs it: the host
// from a screen image to the bytes of a "screen_frame" message, the viewer
// from those bytes to the composed picture. Set beside the codec floor
// (turbo_compress / turbo_decompress) of the same image.
#include "core/frameencoder.h"
#include "core/qualitymode.h"
#include "core/remoteframecomposer.h"
#include "desktopcontent.h"
#include "network/signalingmessage.h"

#include <benchmark/benchmark.h>

#include <QPainter>

using namespace mirel;

namespace {

QImage content(const benchmark::State &state)
{
    return desktopContent(state.range(0) == 1920 ? QSize(1920, 1080) : QSize(1366, 768));
}

// A frame as the capturer hands it over.
capture::CapturedFrame captured(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    capture::CapturedFrame frame;
    frame.width = argb.width();
    frame.height = argb.height();
    frame.pixels = QByteArray(reinterpret_cast<const char *>(argb.constBits()), argb.sizeInBytes());
    return frame;
}

QByteArray frameMessage(core::FrameEncoder &encoder, capture::CapturedFrame frame)
{
    const core::EncodedFrame encoded = encoder.encode(std::move(frame), QStringLiteral("0b6f7c1e-3f7a-4bfa-9a57-2d1b7a2f1c55"),
                                        QDateTime::currentDateTimeUtc());
    return network::serializeSignalingMessage({network::SignalingMessageType::ScreenFrame, encoded.payload});
}

core::FrameEncoder autoEncoder()
{
    core::FrameEncoder encoder;
    const core::QualitySettings settings = core::qualitySettings(QStringLiteral("Auto"));
    encoder.setLimits(settings.maxFrameWidth, settings.jpegQuality);
    return encoder;
}

// Host, full frame: scale to the "Auto" width, compare, encode, wrap, serialise.
void hostFullFrame(benchmark::State &state)
{
    const QImage image = content(state);
    core::FrameEncoder encoder = autoEncoder();
    qsizetype bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        capture::CapturedFrame frame = captured(image);
        encoder.reset();
        state.ResumeTiming();
        bytes = frameMessage(encoder, std::move(frame)).size();
    }
    state.counters["message_kb"] = double(bytes) / 1024.0;
}

// Host, one changed block: the common case while someone types.
void hostPatch(benchmark::State &state)
{
    QImage image = content(state);
    core::FrameEncoder encoder = autoEncoder();
    frameMessage(encoder, captured(image));
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        image.setPixel(300 + (step % 40), 200, qRgb(step % 255, 0, 0));
        ++step;
        capture::CapturedFrame frame = captured(image);
        state.ResumeTiming();
        benchmark::DoNotOptimize(frameMessage(encoder, std::move(frame)));
    }
}

// Viewer: parse the message, decode Base64 and JPEG, compose.
void viewerFullFrame(benchmark::State &state)
{
    core::FrameEncoder encoder = autoEncoder();
    const QByteArray message = frameMessage(encoder, captured(content(state)));
    core::RemoteFrameComposer composer;
    for (auto _ : state) {
        const auto parsed = network::parseSignalingMessage(message);
        benchmark::DoNotOptimize(composer.apply(parsed->payload));
    }
}

} // namespace

BENCHMARK(hostFullFrame)->Name("host_full_frame_auto")->ArgNames({"width"})->Arg(1366)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(hostPatch)->Name("host_patch_one_block_auto")->ArgNames({"width"})->Arg(1366)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(viewerFullFrame)->Name("viewer_full_frame_auto")->ArgNames({"width"})->Arg(1366)->Arg(1920)->Unit(benchmark::kMillisecond);
