#pragma once

#include <QString>

#include <optional>

namespace mirel::server {

// Where the broker's Redis listens, from a "redis://host:port" URL.
struct RedisEndpoint {
    static constexpr quint16 defaultPort = 6379;

    QString host;
    quint16 port = defaultPort;

    // "host:port" as the log shows it (IPv6 hosts in brackets).
    QString toString() const;

    // The endpoint of a "redis://host[:port]" URL; std::nullopt with a text
    // that says what is wrong (passwords, TLS and database numbers are not
    // taken, so that a URL never means less than it says).
    static std::optional<RedisEndpoint> parse(const QString &url, QString *error);
};

} // namespace mirel::server
