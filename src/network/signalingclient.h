#pragma once

#include "network/isignalingclient.h"

#include <QWebSocket>

namespace mirel::network {

// One WebSocket carrying JSON envelopes to and from the server. It never
// reconnects or sends anything on its own; the session controller decides.
class SignalingClient : public SignalingChannel {
    Q_OBJECT
public:
    // Larger incoming messages close the link instead of being buffered; the
    // biggest legitimate message (a full-frame JPEG in Base64) is far below it.
    static constexpr quint64 maxIncomingMessageBytes = 32ull * 1024 * 1024;

    explicit SignalingClient(QObject *parent = nullptr);

    void connectToServer(const QUrl &url, const QString &bearerToken) override;
    void disconnectFromServer() override;
    void send(const SignalingMessage &message) override;
    bool isConnected() const override;
    qint64 pendingBytes() const override;

private:
    void handleTextMessage(const QString &text);

    QWebSocket socket;
};

} // namespace mirel::network
