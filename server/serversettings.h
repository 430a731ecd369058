#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirel::server {

// Everything the server can be told from its command line and config file.
struct ServerSettings {
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 listenPort = 47800;
    // "database": a SQLite file, or a postgresql:// URL (see createStore());
    // empty: defaultDatabasePath().
    QString databasePath;
    QString configPath;         // empty: no config file
    // --tls-cert and --tls-key: PEM files; both set means HTTPS and WSS.
    QString tlsCertificatePath;
    QString tlsKeyPath;

    // Config file members.
    QString latestVersion;      // "latest_version"
    QString downloadExe;        // "download_exe"
    QString downloadMsi;        // "download_msi"
    bool googleEnabled = false; // "google": {"enabled", "client_id", "scopes", "jwks_url"}
    QString googleClientId;
    // Where Google publishes the keys its ID tokens are signed with.
    QString googleJwksUrl = QStringLiteral("https://www.googleapis.com/oauth2/v3/certs");
    QStringList googleScopes = {QStringLiteral("openid"), QStringLiteral("email"),
                                QStringLiteral("profile")};
    QString region = QStringLiteral("Unknown"); // "region": shown to hosts
    // "session_grace_seconds": how long a party of an active session may stay
    // without a signaling link before the server ends the session.
    double sessionGraceSeconds = 60.0;
    // "token_lifetime_days": lifetime of account bearer tokens.
    int tokenLifetimeDays = 30;
    // "login_failure_limit" failures per e-mail within "login_failure_window_seconds".
    int loginFailureLimit = 5;
    int loginFailureWindowSeconds = 900;
    int loginAddressFailureLimit = 20;
    // "max_connections" open at once, and "max_connections_per_address" from
    // one source address (signaling links count: devices behind one NAT share it).
    int maxConnections = 1000;
    int maxConnectionsPerAddress = 256;
    // "header_timeout_seconds": a request's header must be complete this soon
    // after its first byte; "idle_timeout_seconds": a connection that sends
    // nothing this long is closed.
    int headerTimeoutSeconds = 10;
    int idleTimeoutSeconds = 60;
    // "broker": a redis://host:port URL; set, the instances on that Redis
    // share which of them holds each device's link and relay between them.
    QString brokerUrl;
    // "broker_claim_seconds": how long a device's record outlives its
    // instance's last heartbeat (the instance renews it every third of it).
    double brokerClaimSeconds = 45.0;
    // "instance_id": this instance's name on the broker; empty means a random one.
    QString instanceId;
    // "device_auth": "required" (every device action signed by the device's
    // key) or "off" (unsigned clients of the earlier protocol are served).
    bool deviceAuthRequired = true;
};

// "required" or "off" as the setting; std::nullopt for any other text.
std::optional<bool> parseDeviceAuth(const QString &text);
QString deviceAuthText(bool required);

// The database file in the server's own per-user data folder.
QString defaultDatabasePath();

// Parses "HOST:PORT" (IPv6 hosts in brackets). Returns false on bad input.
bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port);

// Reads the config file into settings. Returns an error text on failure.
std::optional<QString> loadConfigFile(const QString &path, ServerSettings *settings);

// Parses the command line (arguments include the program name). On failure
// or "--help" writes what is needed to stdout/stderr and returns the exit code
// the process should end with; otherwise std::nullopt.
std::optional<int> parseCommandLine(const QStringList &arguments, ServerSettings *settings);

} // namespace mirel::server
