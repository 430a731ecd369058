#pragma once

#include "capture/iscreencapturer.h"
#include "network/isignalingclient.h"

#include <QImage>
#include <QList>
#include <QTimer>
#include <deque>

namespace mirel::testsupport {

// A capturer that hands out the frames a test queued, one per call.
class ScriptedCapturer : public capture::IScreenCapturer {
public:
    bool initialize() override { return ++initializeCalls, initializeResult; }
    std::optional<capture::CapturedFrame> captureFrame() override
    {
        ++captureCalls;
        if (frames.empty())
            return std::nullopt;
        capture::CapturedFrame frame = frames.front();
        frames.pop_front();
        return frame;
    }
    QString lastError() const override { return QStringLiteral("scripted failure"); }

    void queue(const QImage &image)
    {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        capture::CapturedFrame frame;
        frame.width = argb.width();
        frame.height = argb.height();
        frame.pixels = QByteArray(reinterpret_cast<const char *>(argb.constBits()), argb.sizeInBytes());
        frames.push_back(frame);
    }

    std::deque<capture::CapturedFrame> frames;
    bool initializeResult = true;
    int initializeCalls = 0;
    int captureCalls = 0;
};

// A signaling link that is always up, keeps what is sent and lets a test set
// how many bytes wait in it, which a real socket does not allow on demand.
class RecordingChannel : public network::SignalingChannel {
public:
    void connectToServer(const QUrl &, const QString &) override
    {
        QTimer::singleShot(0, this, [this] { open = true; Q_EMIT connected(); });
    }
    void disconnectFromServer() override { open = false; }
    void send(const network::SignalingMessage &message) override { sent << message; }
    bool isConnected() const override { return open; }
    qint64 pendingBytes() const override { return pending; }

    void deliver(network::SignalingMessageType type, const QJsonObject &payload)
    {
        Q_EMIT messageReceived({type, payload});
    }
    QList<QJsonObject> sentOfType(network::SignalingMessageType type) const
    {
        QList<QJsonObject> payloads;
        for (const auto &message : sent) {
            if (message.type == type)
                payloads << message.payload;
        }
        return payloads;
    }

    QList<network::SignalingMessage> sent;
    qint64 pending = 0;
    bool open = false;
};

} // namespace mirel::testsupport
