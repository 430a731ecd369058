/*
 * Drives one host-viewer session through the relay. Two precise timers push screen frames from the
 * host link and input events from the viewer link, each stamped with a steady-clock send time. The
 * received signals of both links come back here, are filtered by session id and type, and turn
 * into counters and latency samples. startStreaming must follow construction; each timer starts
 * only after a random delay, and only if streaming is still set by then.
 */
#include "relaysession.h"

#include "devicelink.h"

#include "input/inputevent.h"
#include "protocol/signalingkind.h"
#include "protocol/wiremembers.h"

#include <QRandomGenerator>

#include <chrono>

namespace mirel::serverload {

namespace {

using Kind = protocol::SignalingMessageType;

// The member holding the send time; the relay does not look inside payloads.
const QString sentAtMember = QStringLiteral("bench_sent_us");

// Builds a random text of exactly bytes characters from the 64 Base64 letters; it is made once per
// session and reused for every frame.
QString pictureOfSize(int bytes)
{
    // Base64 text, as a frame's picture travels; its content does not matter to the relay.
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QString text(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        text[i] = alphabet.at(int(QRandomGenerator::global()->bounded(64)));
    return text;
}

} // namespace

RelaySession::RelaySession(DeviceLink *host, DeviceLink *viewer, const QString &sessionId,
                           const StreamRates &rates, QObject *parent)
    : QObject(parent), host(host), viewer(viewer), id(sessionId), framePicture(pictureOfSize(rates.frameBytes))
{
    frameTimer.setTimerType(Qt::PreciseTimer);
    // Integer division: 10 frames per second give 100 ms and 30 inputs per second give 33 ms, so
    // the real input rate is slightly above 30.
    frameTimer.setInterval(1000 / rates.framesPerSecond);
    inputTimer.setTimerType(Qt::PreciseTimer);
    inputTimer.setInterval(1000 / rates.inputsPerSecond);
    connect(&frameTimer, &QTimer::timeout, this, &RelaySession::sendFrame);
    connect(&inputTimer, &QTimer::timeout, this, &RelaySession::sendInput);
    connect(host, &DeviceLink::received, this, &RelaySession::onHostReceived);
    connect(viewer, &DeviceLink::received, this, &RelaySession::onViewerReceived);
}

qint64 RelaySession::nowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void RelaySession::startAtRandomPhase(QTimer &timer, QObject *context, const bool &streaming)
{
    // The delay is 0 to interval minus one milliseconds. Checking streaming when it fires keeps an
    // earlier stopStreaming from being undone, and using this as context drops the call if the
    // session is gone.
    QTimer::singleShot(QRandomGenerator::global()->bounded(timer.interval()), context, [&timer, &streaming]() {
        if (streaming)
            timer.start();
    });
}

void RelaySession::startStreaming()
{
    streaming = true;
    startAtRandomPhase(frameTimer, this, streaming);
    startAtRandomPhase(inputTimer, this, streaming);
}

void RelaySession::stopStreaming()
{
    streaming = false;
    frameTimer.stop();
    inputTimer.stop();
}

void RelaySession::end()
{
    viewer->send(protocol::wireName(Kind::SessionEnded),
                 {{protocol::member::sessionId, id},
                  {protocol::member::viewerDeviceId, viewer->device().publicId},
                  {protocol::member::hostDeviceId, host->device().publicId}});
    ++sentControl;
}

void RelaySession::sendFrame()
{
    // Written by hand around the picture: building a JSON object of it for
    // every frame would load the generator, not the server.
    static const QString head = QStringLiteral(R"({"type":"%1","payload":{"%2":"%3","%4":%5,"seq":%6,"width":1366,"height":768,"image_base64":")");
    // Counted before use, so the first frame's seq is 1.
    ++sentFrames;
    host->sendText(head.arg(protocol::wireName(Kind::ScreenFrame), QString(protocol::member::sessionId), id,
                            sentAtMember)
                       .arg(nowMicroseconds())
                       .arg(sentFrames)
                   + framePicture + QStringLiteral("\"}}"));
}

void RelaySession::sendInput()
{
    // Each input bumps the control count and uses it as the sequence and position: the 1400th
    // event goes to x 34, y 632.
    ++sentControl;
    input::InputEvent event;
    event.x = double(sentControl % 1366);
    event.y = double(sentControl % 768);
    event.sequence = sentControl;
    viewer->send(protocol::wireName(Kind::InputEvent),
                 {{protocol::member::sessionId, id},
                  {QStringLiteral("event"), input::inputEventToJson(event)},
                  {sentAtMember, double(nowMicroseconds())}});
}

bool RelaySession::isOurs(const QJsonObject &payload) const
{
    return payload.value(protocol::member::sessionId).toString() == id;
}

void RelaySession::onHostReceived(const QString &type, const QJsonObject &payload)
{
    if (!isOurs(payload))
        return;
    // On the host side only input events and the session end are counted; any other type is
    // ignored.
    if (type == protocol::wireName(Kind::InputEvent)) {
        ++receivedControl;
        // Latency in microseconds: the receipt time minus the stamp the viewer set, both taken
        // from the same steady clock.
        inputSamples.add(nowMicroseconds() - qint64(payload.value(sentAtMember).toDouble()));
    } else if (type == protocol::wireName(Kind::SessionEnded)) {
        ++receivedControl;
        endDelivered = true;
    }
}

void RelaySession::onViewerReceived(const QString &type, const QJsonObject &payload)
{
    if (!isOurs(payload) || type != protocol::wireName(Kind::ScreenFrame))
        return;
    ++receivedFrames;
    frameSamples.add(nowMicroseconds() - qint64(payload.value(sentAtMember).toDouble()));
}

} // namespace mirel::serverload
