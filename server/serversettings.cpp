#include "serversettings.h"

#include "redisendpoint.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>

namespace mirel::server {

QString defaultDatabasePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.local/share");
    return folder + QStringLiteral("/corvane-server/corvane-server.sqlite");
}

bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port)
{
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = trimmed.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint value = trimmed.mid(colon + 1).toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    QHostAddress parsed;
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        parsed = QHostAddress(QHostAddress::LocalHost);
    else if (!parsed.setAddress(host))
        return false;
    *address = parsed;
    *port = quint16(value);
    return true;
}

std::optional<bool> parseDeviceAuth(const QString &text)
{
    if (text == QLatin1String("required"))
        return true;
    if (text == QLatin1String("off"))
        return false;
    return std::nullopt;
}

QString deviceAuthText(bool required)
{
    return required ? QStringLiteral("required") : QStringLiteral("off");
}

namespace {

const QString kDeviceAuthChoices = QStringLiteral("\"required\" or \"off\"");

QString trimmedString(const QJsonObject &object, const QString &key, const QString &fallback)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString().trimmed() : fallback;
}

// Keys fetched in the clear could be swapped on the way; plain http is only
// for a server on this machine (tests).
bool isAcceptableKeysUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QHostAddress address(url.host());
    return url.scheme() == QLatin1String("http")
           && (address.isLoopback() || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0);
}

} // namespace

std::optional<QString> loadConfigFile(const QString &path, ServerSettings *settings)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot open config file: %1").arg(file.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("Config file is not a JSON object: %1").arg(parseError.errorString());
    const QJsonObject root = document.object();

    settings->latestVersion = trimmedString(root, QStringLiteral("latest_version"), settings->latestVersion);
    settings->downloadExe = trimmedString(root, QStringLiteral("download_exe"), settings->downloadExe);
    settings->downloadMsi = trimmedString(root, QStringLiteral("download_msi"), settings->downloadMsi);
    settings->region = trimmedString(root, QStringLiteral("region"), settings->region);
    settings->databasePath = trimmedString(root, QStringLiteral("database"), settings->databasePath);
    settings->brokerUrl = trimmedString(root, QStringLiteral("broker"), settings->brokerUrl);
    settings->instanceId = trimmedString(root, QStringLiteral("instance_id"), settings->instanceId);

    const QJsonObject google = root.value(QStringLiteral("google")).toObject();
    settings->googleEnabled = google.value(QStringLiteral("enabled")).toBool(settings->googleEnabled);
    settings->googleClientId = trimmedString(google, QStringLiteral("client_id"), settings->googleClientId);
    settings->googleJwksUrl = trimmedString(google, QStringLiteral("jwks_url"), settings->googleJwksUrl);
    if (!isAcceptableKeysUrl(QUrl(settings->googleJwksUrl)))
        return QStringLiteral("google.jwks_url must be an https URL (http only on a loopback address).");
    if (google.value(QStringLiteral("scopes")).isArray()) {
        QStringList scopes;
        for (const QJsonValue &scope : google.value(QStringLiteral("scopes")).toArray()) {
            const QString text = scope.toString().trimmed();
            if (!text.isEmpty())
                scopes.append(text);
        }
        if (!scopes.isEmpty())
            settings->googleScopes = scopes;
    }

    const QJsonValue grace = root.value(QStringLiteral("session_grace_seconds"));
    if (grace.isDouble()) {
        if (grace.toDouble() <= 0)
            return QStringLiteral("session_grace_seconds must be positive.");
        settings->sessionGraceSeconds = grace.toDouble();
    }
    const QJsonValue claim = root.value(QStringLiteral("broker_claim_seconds"));
    if (claim.isDouble()) {
        // Shorter than a second, a heartbeat would have to beat faster than
        // Redis answers under load; longer than an hour, a dead instance's
        // devices would look online for that long.
        if (claim.toDouble() < 1.0 || claim.toDouble() > 3600.0)
            return QStringLiteral("broker_claim_seconds must be between 1 and 3600.");
        settings->brokerClaimSeconds = claim.toDouble();
    }
    const auto readPositiveInt = [&root](const char *key, int *target) {
        const QJsonValue value = root.value(QLatin1String(key));
        if (value.isDouble() && value.toInt() > 0)
            *target = value.toInt();
    };
    readPositiveInt("token_lifetime_days", &settings->tokenLifetimeDays);
    readPositiveInt("login_failure_limit", &settings->loginFailureLimit);
    readPositiveInt("login_failure_window_seconds", &settings->loginFailureWindowSeconds);
    readPositiveInt("login_address_failure_limit", &settings->loginAddressFailureLimit);
    readPositiveInt("max_connections", &settings->maxConnections);
    readPositiveInt("max_connections_per_address", &settings->maxConnectionsPerAddress);
    readPositiveInt("header_timeout_seconds", &settings->headerTimeoutSeconds);
    readPositiveInt("idle_timeout_seconds", &settings->idleTimeoutSeconds);

    // A typo here must not quietly switch the device signatures off.
    const QJsonValue deviceAuth = root.value(QStringLiteral("device_auth"));
    if (!deviceAuth.isUndefined()) {
        const auto required = parseDeviceAuth(deviceAuth.toString());
        if (!deviceAuth.isString() || !required)
            return QStringLiteral("device_auth must be %1.").arg(kDeviceAuthChoices);
        settings->deviceAuthRequired = *required;
    }
    return std::nullopt;
}

std::optional<int> parseCommandLine(const QStringList &arguments, ServerSettings *settings)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Corvane reference server: HTTP JSON API and WebSocket signaling relay."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Address and port to listen on (default 127.0.0.1:47800; port 0 picks a free port)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption databaseOption(
        QStringLiteral("database"),
        QStringLiteral("SQLite database file (default %1), or postgresql://user[:password]@host[:port]/dbname "
                       "for a PostgreSQL database (the password may come from PGPASSWORD instead; overrides the "
                       "config file).")
            .arg(defaultDatabasePath()),
        QStringLiteral("PATH|URL"));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("JSON config file: database, broker, update answer, Google provider, region, session grace, device_auth."),
        QStringLiteral("FILE"));
    const QCommandLineOption graceOption(
        QStringLiteral("session-grace"),
        QStringLiteral("Seconds a party of an active session may stay offline before the session is ended (default 60; overrides the config file)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption deviceAuthOption(
        QStringLiteral("device-auth"),
        QStringLiteral("required (default): devices sign their requests and signaling links; off: unsigned clients are served (overrides the config file)."),
        QStringLiteral("required|off"));
    const QCommandLineOption tlsCertOption(
        QStringLiteral("tls-cert"),
        QStringLiteral("PEM certificate chain: serve HTTPS and WSS on the port (needs --tls-key)."),
        QStringLiteral("FILE"));
    const QCommandLineOption tlsKeyOption(
        QStringLiteral("tls-key"), QStringLiteral("PEM private key of the --tls-cert certificate."),
        QStringLiteral("FILE"));
    const QCommandLineOption brokerOption(
        QStringLiteral("broker"),
        QStringLiteral("Redis that several instances share (redis://host[:port]): each records the devices it holds "
                       "there and relays messages for the others' devices through it (overrides the config file)."),
        QStringLiteral("URL"));
    parser.addOptions({listenOption, databaseOption, configOption, graceOption, deviceAuthOption, tlsCertOption,
                       tlsKeyOption, brokerOption});

    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("corvane-server %s\n", CORVANE_SERVER_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "Unexpected argument: %s\n", qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    if (parser.isSet(listenOption)
        && !parseListenAddress(parser.value(listenOption), &settings->listenAddress, &settings->listenPort)) {
        std::fprintf(stderr, "Invalid --listen value (expected HOST:PORT): %s\n",
                     qPrintable(parser.value(listenOption)));
        return 2;
    }
    if (parser.isSet(tlsCertOption) != parser.isSet(tlsKeyOption)) {
        std::fprintf(stderr, "--tls-cert and --tls-key go together.\n");
        return 2;
    }
    settings->tlsCertificatePath = parser.value(tlsCertOption);
    settings->tlsKeyPath = parser.value(tlsKeyOption);
    if (parser.isSet(configOption)) {
        settings->configPath = parser.value(configOption);
        if (const auto failure = loadConfigFile(settings->configPath, settings)) {
            std::fprintf(stderr, "%s\n", qPrintable(*failure));
            return 2;
        }
    }
    if (parser.isSet(databaseOption))
        settings->databasePath = parser.value(databaseOption);
    if (parser.isSet(brokerOption))
        settings->brokerUrl = parser.value(brokerOption);
    if (!settings->brokerUrl.isEmpty()) {
        QString problem;
        if (!RedisEndpoint::parse(settings->brokerUrl, &problem)) {
            std::fprintf(stderr, "Invalid broker URL: %s\n", qPrintable(problem));
            return 2;
        }
    }
    if (parser.isSet(graceOption)) {
        bool ok = false;
        const double seconds = parser.value(graceOption).toDouble(&ok);
        if (!ok || seconds <= 0) {
            std::fprintf(stderr, "Invalid --session-grace value: %s\n", qPrintable(parser.value(graceOption)));
            return 2;
        }
        settings->sessionGraceSeconds = seconds;
    }
    if (parser.isSet(deviceAuthOption)) {
        const auto required = parseDeviceAuth(parser.value(deviceAuthOption));
        if (!required) {
            std::fprintf(stderr, "Invalid --device-auth value (expected %s): %s\n",
                         qPrintable(kDeviceAuthChoices), qPrintable(parser.value(deviceAuthOption)));
            return 2;
        }
        settings->deviceAuthRequired = *required;
    }
    return std::nullopt;
}

} // namespace mirel::server
