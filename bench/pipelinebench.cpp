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
#include "sealedsession.h"

#include <benchmark/benchmark.h>

#include <QPainter>

using namespace mirel;
using core::SessionSecurity;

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

core::EncodedFrame encodedFrame(core::FrameEncoder &encoder, capture::CapturedFrame frame)
{
    return encoder.encode(std::move(frame), sessionId, QDateTime::currentDateTimeUtc());
}

// The message's bytes as the session sends them: sealed with its picture
// when there is a sender, else the picture inside as Base64.
QByteArray frameMessage(core::FrameEncoder &encoder, capture::CapturedFrame frame, SessionSecurity *sender = nullptr)
{
    const core::EncodedFrame encoded = encodedFrame(encoder, std::move(frame));
    const std::optional<QJsonObject> payload =
        sender ? sender->seal(frameKind, encoded.payload, encoded.picture) : encoded.plainPayload();
    return network::serializeSignalingMessage({frameKind, payload.value_or(QJsonObject())});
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
    SessionSecurity sender = establishSealedSession(sessionId).host;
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

// Viewer: parse the message, open it when sealed, decode Base64 or take the
// opened picture, decode the JPEG, compose. The same sealed message is
// opened every time, so the receiving end is copied afresh, untimed, before
// each: a used one drops it as a replay.
void viewerFullFrame(benchmark::State &state)
{
    SealedSession session = establishSealedSession(sessionId);
    core::FrameEncoder encoder = autoEncoder();
    const QByteArray message =
        frameMessage(encoder, captured(content(state)), sealedArg(state) ? &session.host : nullptr);
    core::RemoteFrameComposer composer;
    for (auto _ : state) {
        state.PauseTiming();
        SessionSecurity receiver = session.viewer;
        state.ResumeTiming();
        const auto parsed = network::parseSignalingMessage(message);
        bool composed = false;
        if (!sealedArg(state)) {
            composed = composer.apply(parsed->payload);
        } else {
            const SessionSecurity::Opened opened = receiver.open(frameKind, parsed->payload);
            composed = opened.payload && composer.apply(*opened.payload, opened.attachment);
        }
        if (!composed) {
            state.SkipWithError("the frame did not arrive");
            break;
        }
    }
}

// The seal alone of a full frame: compact JSON of the payload, the picture
// after it, AES-GCM, Base64.
void sealFullFrame(benchmark::State &state)
{
    core::FrameEncoder encoder = autoEncoder();
    const core::EncodedFrame frame = encodedFrame(encoder, captured(content(state)));
    SessionSecurity sender = establishSealedSession(sessionId).host;
    for (auto _ : state)
        benchmark::DoNotOptimize(sender.seal(frameKind, frame.payload, frame.picture));
    const QByteArray message =
        network::serializeSignalingMessage({frameKind, *sender.seal(frameKind, frame.payload, frame.picture)});
    state.counters["message_kb"] = double(message.size()) / 1024.0;
}

// The open alone: Base64, AES-GCM, the payload's JSON parsed, the picture split off.
void openFullFrame(benchmark::State &state)
{
    SealedSession session = establishSealedSession(sessionId);
    core::FrameEncoder encoder = autoEncoder();
    const core::EncodedFrame frame = encodedFrame(encoder, captured(content(state)));
    const QJsonObject sealed = *session.host.seal(frameKind, frame.payload, frame.picture);
    for (auto _ : state) {
        state.PauseTiming();
        SessionSecurity receiver = session.viewer;
        state.ResumeTiming();
        if (!receiver.open(frameKind, sealed).payload) {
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
