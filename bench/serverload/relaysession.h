#pragma once

#include "latencysamples.h"
#include "streamrates.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

namespace mirel::serverload {

class DeviceLink;

// One accepted session under load: the host's link sends screen frames, the
// viewer's link input events. Each carries its send time (microseconds of the
// monotonic clock) in a member the relay passes on unchanged, so the latency
// is read on receipt in this same process. Frames may be dropped by the
// server under back-pressure; every other message must arrive.
class RelaySession : public QObject
{
    Q_OBJECT

public:
    RelaySession(DeviceLink *host, DeviceLink *viewer, const QString &sessionId, const StreamRates &rates,
                 QObject *parent = nullptr);

    // Starts both streams, each at a random phase within its interval.
    void startStreaming();
    void stopStreaming();
    // The viewer ends the session; the host must be told.
    void end();

    qint64 framesSent() const { return sentFrames; }
    qint64 framesReceived() const { return receivedFrames; }
    qint64 controlSent() const { return sentControl; }
    qint64 controlReceived() const { return receivedControl; }
    bool hasEverythingArrived() const { return receivedFrames == sentFrames && receivedControl == sentControl; }
    bool isEndDelivered() const { return endDelivered; }
    const LatencySamples &inputLatency() const { return inputSamples; }
    const LatencySamples &frameLatency() const { return frameSamples; }

    static qint64 nowMicroseconds();

private:
    void sendFrame();
    void sendInput();
    void onHostReceived(const QString &type, const QJsonObject &payload);
    void onViewerReceived(const QString &type, const QJsonObject &payload);
    bool isOurs(const QJsonObject &payload) const;
    static void startAtRandomPhase(QTimer &timer, QObject *context, const bool &streaming);

    DeviceLink *host;
    DeviceLink *viewer;
    QString id;
    QString framePicture;
    QTimer frameTimer;
    QTimer inputTimer;
    bool streaming = false;
    bool endDelivered = false;
    qint64 sentFrames = 0;
    qint64 receivedFrames = 0;
    qint64 sentControl = 0;
    qint64 receivedControl = 0;
    LatencySamples inputSamples;
    LatencySamples frameSamples;
};

} // namespace mirel::serverload
