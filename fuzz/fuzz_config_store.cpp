// Any content of config.json, loaded by ConfigStore, then read the way the
// program reads it when it starts: the device identity (and one signature
// with its key), the sign-in token, the recent devices, the server address
// and the device name. The store's key file holds the bytes 0 to 31, so seeds
// may carry secrets that open. Loading must succeed for anything readable: a
// broken file is set aside, never a reason not to start.
#include "core/recentdevices.h"
#include "fuzzprocess.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>

using mirel::fuzzsupport::FuzzProcess;

namespace {

struct FuzzedStore {
    QString path;
    std::unique_ptr<mirel::ConfigStore> store;

    FuzzedStore()
    {
        const QString root = FuzzProcess::get().profile.root();
        path = root + QStringLiteral("/fuzzed-config.json");
        const QString keyPath = root + QStringLiteral("/fuzzed-secret.key");
        QByteArray key;
        for (char byte = 0; byte < 32; ++byte)
            key.append(byte);
        QFile keyFile(keyPath);
        if (!keyFile.open(QIODevice::WriteOnly) || keyFile.write(key) != key.size())
            std::abort();
        store = std::make_unique<mirel::ConfigStore>(path, keyPath);
    }
};

FuzzedStore &fuzzedStore()
{
    static FuzzedStore instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzedStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedStore &fuzzed = fuzzedStore();
    FuzzProcess::get().trimLogs();
    QFile file(fuzzed.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();

    mirel::ConfigStore &store = *fuzzed.store;
    if (!store.load()) {
        std::fprintf(stderr, "A readable config file failed to load.\n");
        std::abort();
    }
    mirel::DeviceIdentity identity(&store);
    if (identity.load())
        identity.sign(QByteArrayLiteral("probe"));
    store.readSecret(QStringLiteral("auth.token"));
    mirel::core::parseRecentDevices(QJsonValue::fromVariant(store.value(QStringLiteral("recent.devices"))));
    store.value(QStringLiteral("server.base_url")).toString();
    store.value(QStringLiteral("device.name")).toString();
    return 0;
}
