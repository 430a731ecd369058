#pragma once

class QHttpServer;

namespace mirel::server {

class IStore;
class RedisBroker;
class SignalingHub;

// What a load balancer and a monitoring system ask: "/healthz" answers 200
// while the store answers a query and the broker (if any) reaches Redis, and
// 503 otherwise; "/metrics" gives the
// hub's counts in Prometheus' text format. Neither names a device or an
// account; both take GET only and are never cached.
class OperationsEndpoints
{
public:
    static void registerRoutes(QHttpServer *http, IStore *store, const SignalingHub *hub,
                               const RedisBroker *broker = nullptr);
};

} // namespace mirel::server
