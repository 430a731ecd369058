#pragma once

#include "serversettings.h"

#include <QObject>

#include <memory>

class QHttpServer;
class QTimer;

namespace mirel::server {

class HttpApi;
class IStore;
class SignalingHub;

// The whole server: storage, HTTP API and signaling hub on one listening port.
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

    quint16 port() const { return m_port; }
    const ServerSettings &settings() const { return m_settings; }

private:
    ServerSettings m_settings;
    std::unique_ptr<IStore> m_store;
    QHttpServer *m_http = nullptr;
    SignalingHub *m_hub = nullptr;
    HttpApi *m_api = nullptr;
    QTimer *m_maintenance = nullptr;
    quint16 m_port = 0;
};

} // namespace mirel::server
