#pragma once

#include "storage/auditlog.h"
#include "storage/configstore.h"
#include "storage/deviceidentity.h"
#include "tempprofile.h"

namespace mirel::fuzzsupport {

// What a controller's fuzz target shares across all its inputs: Qt's
// application object, a throw-away profile that this process's home and logs
// point at, and one device's stores in it. Made by the first call; the
// profile's folder goes at exit.
struct FuzzProcess {
    testsupport::TempProfile profile;
    std::unique_ptr<ConfigStore> config;
    std::unique_ptr<DeviceIdentity> identity;
    std::unique_ptr<AuditLog> audit;

    static FuzzProcess &get();
    // Empties the logs every few thousand calls: millions of inputs would
    // otherwise fill the disk with lines nobody reads.
    void trimLogs();

private:
    FuzzProcess();
    qint64 calls = 0;
};

} // namespace mirel::fuzzsupport
