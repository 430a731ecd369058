// Asks the server once per start whether a newer release exists.
#include "core/sessioncontroller.h"

#include "core/appversion.h"
#include "core/serverapi.h"
#include "storage/clientlog.h"

#include <QCoreApplication>
#include <QHostAddress>

namespace mirel::core {

namespace {

// A click hands the link to the system opener: only a web download may go
// there, never a file, a script or another program's scheme. Plain http is
// left for a server on this machine (local trials and tests).
QUrl downloadLink(const QJsonValue &value)
{
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool loopback = QHostAddress(url.host()).isLoopback()
                          || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopback)))
        return url;
    ClientLog::warning(QStringLiteral("network"), QStringLiteral("Update download link ignored."),
                       {{QStringLiteral("scheme"), scheme.left(32)}});
    return {};
}

} // namespace

void SessionController::checkForAppUpdate()
{
    api->get(QStringLiteral("/api/app/version"), {}, [this](const ApiReply &reply) { onVersionAnswer(reply); });
}

void SessionController::onVersionAnswer(const ApiReply &reply)
{
    if (!reply.succeeded) {
        reply.logFailure(QStringLiteral("network"), QStringLiteral("App update check failed."));
        return;
    }
    const QJsonObject answer = reply.object();
    const QString latest = answer.value(QStringLiteral("latest_version")).toString().trimmed();
    if (latest.isEmpty() || latest == lastAnnouncedUpdateVersion
        || !isNewerVersion(latest, QCoreApplication::applicationVersion()))
        return;
    const QUrl exe = downloadLink(answer.value(QStringLiteral("download_exe")));
    const QUrl msi = downloadLink(answer.value(QStringLiteral("download_msi")));
    lastAnnouncedUpdateVersion = latest;
    Q_EMIT appUpdateAvailable(latest, exe, msi);
}

} // namespace mirel::core
