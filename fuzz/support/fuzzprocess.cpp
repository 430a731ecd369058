#include "fuzzprocess.h"

#include "fuzzapplication.h"
#include "storage/clientlog.h"

#include <QFile>

namespace mirel::fuzzsupport {

FuzzProcess &FuzzProcess::get()
{
    static FuzzProcess process;
    return process;
}

FuzzProcess::FuzzProcess()
{
    profile.applyToThisProcess();
    ensureGuiApplication();

    ClientLog::initialize(profile.dataDirectory());
    config = std::make_unique<ConfigStore>(profile.configPath(), profile.keyFilePath());
    config->load();
    // The fuzzed peer speaks in the clear, so that what it sends reaches the
    // parsers of each kind; sealed messages have a target of their own.
    config->setValue(QStringLiteral("security.allow_unencrypted_sessions"), true);
    identity = std::make_unique<DeviceIdentity>(config.get());
    identity->loadOrCreate();
    audit = std::make_unique<AuditLog>(profile.dataDirectory());
}

void FuzzProcess::trimLogs()
{
    if (++calls % 4096 != 0)
        return;
    for (const QString &path : {profile.clientLogPath(), profile.auditLogPath()})
        QFile::resize(path, 0);
}

} // namespace mirel::fuzzsupport
