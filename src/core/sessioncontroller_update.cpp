// Asks the server once per start whether a newer release exists.
#include "core/sessioncontroller.h"

#include "core/appversion.h"
#include "core/serverapi.h"

#include <QCoreApplication>

namespace mirel::core {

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
    const QUrl exe(answer.value(QStringLiteral("download_exe")).toString().trimmed());
    const QUrl msi(answer.value(QStringLiteral("download_msi")).toString().trimmed());
    lastAnnouncedUpdateVersion = latest;
    Q_EMIT appUpdateAvailable(latest, exe, msi);
}

} // namespace mirel::core
