#pragma once

#include "serversettings.h"

#include <QObject>

#include <memory>

class QHttpServer;
class QTimer;

namespace mirel::server {

class HttpApi;
class IStore;
class RedisBroker;
class SignalingHub;

// The whole server: storage, HTTP API and signaling hub on one listening
// port, and with a broker the link to the other instances.
class CorvaneServer : public QObject
{
    Q_OBJECT

public:
    explicit CorvaneServer(ServerSettings settings, QObject *parent = nullptr);
    ~CorvaneServer() override;

    // Opens the database and starts listening. On failure returns false with
    // a reason in errorText.
    bool start(QString *errorText);
    // Closes the links, stops listening and closes the database.
    void stop();

    quint16 port() const { return listeningPort; }
    const ServerSettings &settings() const { return serverSettings; }

private:
    bool startBroker(QString *errorText);
    void releaseDevices();

    ServerSettings serverSettings;
    std::unique_ptr<IStore> store;
    QHttpServer *http = nullptr;
    SignalingHub *hub = nullptr;
    RedisBroker *broker = nullptr; // with --broker only
    HttpApi *api = nullptr;
    QTimer *maintenance = nullptr;
    quint16 listeningPort = 0;
};

} // namespace mirel::server
