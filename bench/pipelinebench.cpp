// The whole per-frame work on each side, as the session runs it: the host
// from a screen image to the bytes of a "screen_frame" message, the viewer
// from those bytes to the composed picture. Set beside the codec floor
// (turbo_compress / turbo_decompress) of the same image. With sealed:1 the
// "screen_frame" payload travels sealed, as an end-to-end session sends it;
// seal_full_frame and open_full_frame are that step alone.
#include "core/frameencoder.h"
#include "core/qualitymode.h"
#include "core/remoteframecomposer.h"
#include "desktopcontent.h"
#include "network/signalingmessage.h"
#include "sealedpayload.h"

#include <benchmark/benchmark.h>

#include <QPainter>

using namespace mirel;
using protocol::e2e::Role;
using protocol::e2e::SessionCipher;

namespace {

const QString sessionId = QStringLiteral("0b6f7c1e-3f7a-4bfa-9a57-2d1b7a2f1c55");
constexpr auto frameKind = network::SignalingMessageType::ScreenFrame;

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

QJsonObject framePayload(core::FrameEncoder &encoder, capture::CapturedFrame frame)
{
    return encoder.encode(std::move(frame), sessionId, QDateTime::currentDateTimeUtc()).payload;
}

// The message's bytes; its payload sealed when there is a sender.
QByteArray frameMessage(core::FrameEncoder &encoder, capture::CapturedFrame frame, SessionCipher *sender = nullptr)
{
    const QJsonObject payload = framePayload(encoder, std::move(frame));
    return network::serializeSignalingMessage(
        {frameKind, sender ? sealPayload(*sender, frameKind, sessionId, payload) : payload});
}

core::FrameEncoder autoEncoder()
{
    core::FrameEncoder encoder;
    const core::QualitySettings settings = core::qualitySettings(QStringLiteral("Auto"));
    encoder.setLimits(settings.maxFrameWidth, settings.jpegQuality);
    return encoder;
}

bool sealedArg(const benchmark::State &state)
{
    return state.range(1) == 1;
}

// Host, full frame: scale to the "Auto" width, compare, encode, wrap, seal
// when asked, serialise.
void hostFullFrame(benchmark::State &state)
{
    const QImage image = content(state);
    core::FrameEncoder encoder = autoEncoder();
    SessionCipher sender(agreeSessionKeys(sessionId).host, Role::Host);
    qsizetype bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        capture::CapturedFrame frame = captured(image);
        encoder.reset();
        state.ResumeTiming();
        bytes = frameMessage(encoder, std::move(frame), sealedArg(state) ? &sender : nullptr).size();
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

// Viewer: parse the message, open it when sealed, decode Base64 and JPEG,
// compose. The same sealed message is opened every time, so the receiver is
// made anew, untimed, before each: a used one drops it as a replay.
void viewerFullFrame(benchmark::State &state)
{
    const AgreedKeys keys = agreeSessionKeys(sessionId);
    SessionCipher sender(keys.host, Role::Host);
    core::FrameEncoder encoder = autoEncoder();
    const QByteArray message = frameMessage(encoder, captured(content(state)), sealedArg(state) ? &sender : nullptr);
    core::RemoteFrameComposer composer;
    for (auto _ : state) {
        state.PauseTiming();
        SessionCipher receiver(keys.viewer, Role::Viewer);
        state.ResumeTiming();
        const auto parsed = network::parseSignalingMessage(message);
        const std::optional<QJsonObject> payload =
            sealedArg(state) ? openPayload(receiver, frameKind, parsed->payload) : parsed->payload;
        if (!payload || !composer.apply(*payload)) {
            state.SkipWithError("the frame did not arrive");
            break;
        }
    }
}

// The seal alone of a full frame's payload: compact JSON, seal, Base64.
void sealFullFrame(benchmark::State &state)
{
    core::FrameEncoder encoder = autoEncoder();
    const QJsonObject payload = framePayload(encoder, captured(content(state)));
    SessionCipher sender(agreeSessionKeys(sessionId).host, Role::Host);
    for (auto _ : state)
        benchmark::DoNotOptimize(sealPayload(sender, frameKind, sessionId, payload));
    const QJsonObject sealed = sealPayload(sender, frameKind, sessionId, payload);
    const QByteArray message = network::serializeSignalingMessage({frameKind, sealed});
    state.counters["message_kb"] = double(message.size()) / 1024.0;
}

// The open alone: Base64, open, parse the compact JSON back.
void openFullFrame(benchmark::State &state)
{
    const AgreedKeys keys = agreeSessionKeys(sessionId);
    SessionCipher sender(keys.host, Role::Host);
    core::FrameEncoder encoder = autoEncoder();
    const QJsonObject payload = framePayload(encoder, captured(content(state)));
    const QJsonObject sealed = sealPayload(sender, frameKind, sessionId, payload);
    for (auto _ : state) {
        state.PauseTiming();
        SessionCipher receiver(keys.viewer, Role::Viewer);
        state.ResumeTiming();
        if (!openPayload(receiver, frameKind, sealed)) {
            state.SkipWithError("the frame did not open");
            break;
        }
    }
}

} // namespace

BENCHMARK(hostFullFrame)->Name("host_full_frame_auto")->ArgNames({"width", "sealed"})
    ->ArgsProduct({{1366, 1920}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(hostPatch)->Name("host_patch_one_block_auto")->ArgNames({"width"})->Arg(1366)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(viewerFullFrame)->Name("viewer_full_frame_auto")->ArgNames({"width", "sealed"})
    ->ArgsProduct({{1366, 1920}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(sealFullFrame)->Name("seal_full_frame")->ArgNames({"width"})->Arg(1366)->Arg(1920)->Unit(benchmark::kMillisecond);
BENCHMARK(openFullFrame)->Name("open_full_frame")->ArgNames({"width"})->Arg(1366)->Arg(1920)->Unit(benchmark::kMillisecond);
