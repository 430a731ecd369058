#include "core/sessioncontroller.h"

#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "storage/deviceidentity.h"

namespace mirel::core {

namespace {
const QString defaultServerBaseUrl = QStringLiteral("http://127.0.0.1:47800");
}

SessionController::SessionController(ConfigStore *config, DeviceIdentity *identity, AuditLog *audit,
                                     QObject *parent)
    : QObject(parent), config(config), identity(identity), audit(audit)
{
}

SessionController::~SessionController() = default;

bool SessionController::initialize()
{
    if (!identity->loadOrCreate())
        return false;
    ClientLog::info(QStringLiteral("session"), QStringLiteral("Session controller initialized."),
                    {{QStringLiteral("device_id"), deviceId()},
                     {QStringLiteral("server_base_url"), serverBaseUrl()}});
    return true;
}

QString SessionController::deviceId() const
{
    return identity->publicId();
}

QString SessionController::serverBaseUrl() const
{
    QString url = qEnvironmentVariable("CORVANE_SERVER_URL").trimmed();
    if (url.isEmpty())
        url = config->value(QStringLiteral("server.base_url")).toString().trimmed();
    if (url.isEmpty())
        url = defaultServerBaseUrl;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

} // namespace mirel::core
