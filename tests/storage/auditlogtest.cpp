/*
 * Exercises AuditLog under QtTest, with the client log read back alongside the audit file. init
 * gives every test a fresh temporary directory and points the process-wide ClientLog at it, so
 * each audit event's mirror line in logs/client.log can be counted with countMessages. The tests
 * cover three things: records appended in order with members that caller fields cannot replace, an
 * audit file that cannot be opened while the client log still gets the event, and owner-only
 * permissions on the data folder and on what ClientLog, AuditLog and ConfigStore write there.
 */
#include "storage/auditlog.h"
#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "tempprofile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirel;
using namespace mirel::testsupport;

class AuditLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Assigning a new QTemporaryDir deletes the previous test's directory, so no test sees
        // another's files.
        dir = std::make_unique<QTemporaryDir>();
        // ClientLog is global, so it must be re-pointed for each test; the message counts below
        // would otherwise include earlier tests' lines.
        ClientLog::initialize(dir->path());
    }

    void appendsInOrderWithFixedMembers()
    {
        AuditLog audit(dir->path());
        audit.record(QStringLiteral("control_paused"));
        // The fields try to replace event_type and timestamp with "forged"; the checks below show
        // the record keeps the real event type and a generated timestamp.
        audit.record(QStringLiteral("outgoing_connect_requested"),
                     {{QStringLiteral("target"), QStringLiteral("482 913 775")},
                      {QStringLiteral("event_type"), QStringLiteral("forged")},
                      {QStringLiteral("timestamp"), QStringLiteral("forged")}});

        // A second log over the same file appends; nothing is rewritten.
        AuditLog(dir->path()).record(QStringLiteral("control_resumed"));

        // Three lines means the second AuditLog appended to the file instead of truncating it.
        const auto lines = readJsonLines(audit.filePath());
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].value(QStringLiteral("event_type")).toString(), QStringLiteral("control_paused"));
        QCOMPARE(lines[1].value(QStringLiteral("event_type")).toString(), QStringLiteral("outgoing_connect_requested"));
        QCOMPARE(lines[1].value(QStringLiteral("target")).toString(), QStringLiteral("482 913 775"));
        // The generated timestamp ends in Z, so it is UTC and not the forged value.
        QVERIFY(lines[1].value(QStringLiteral("timestamp")).toString().endsWith(u'Z'));
        QCOMPARE(lines[2].value(QStringLiteral("event_type")).toString(), QStringLiteral("control_resumed"));
        // Each recorded event also writes one "Audit event recorded." line to the client log, so
        // three events give 3.
        QCOMPARE(countMessages(dir->path() + QStringLiteral("/logs/client.log"),
                               QStringLiteral("Audit event recorded.")), 3);
    }

    void unopenableFileLosesEventButStillLogs()
    {
        const QString auditDir = dir->path() + QStringLiteral("/audit");
        QDir().mkpath(auditDir + QStringLiteral("/logs/audit.log")); // a folder where the file should be
        AuditLog(auditDir).record(QStringLiteral("control_paused"));
        // client.log sits under the init directory, not under auditDir, so its only record is the
        // mirror of the lost audit event.
        const auto records = readJsonLines(dir->path() + QStringLiteral("/logs/client.log"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().value(QStringLiteral("event_type")).toString(), QStringLiteral("control_paused"));
    }

    // The data folder and everything the client writes there are the user's
    // alone, also where an older build left them readable.
    void dataFolderAndFilesAreOwnerOnly()
    {
        const QString data = dir->path() + QStringLiteral("/data");
        QDir().mkpath(data + QStringLiteral("/logs"));
        // The folder starts with wider permissions so that the final check shows what the client
        // leaves behind.
        QFile::setPermissions(data, QFileDevice::Permissions(0x7755));
        QFile old(data + QStringLiteral("/logs/client.log"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // The pre-existing log file is likewise given wider permissions before the client opens it
        // again.
        QFile::setPermissions(old.fileName(), QFileDevice::Permissions(0x6644));

        ClientLog::initialize(data);
        ClientLog::info(QStringLiteral("app"), QStringLiteral("Written."));
        AuditLog(data).record(QStringLiteral("control_paused"));
        // The key lives outside the data folder, so its own folder is not among those checked
        // below.
        ConfigStore config(data + QStringLiteral("/config.json"), dir->path() + QStringLiteral("/key/secret.key"));
        config.setValue(QStringLiteral("device.name"), QStringLiteral("Desk"));
        QVERIFY(config.save());

        const auto ownerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const auto ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // The mask holds the owner, group and other bits; the User bits, which Qt reports for the
        // current user, are left out of the comparison.
        const auto kept = ownerOnlyFolder | QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                          | QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        for (const QString &folder : {data, data + QStringLiteral("/logs")})
            QCOMPARE(QFileInfo(folder).permissions() & kept, ownerOnlyFolder);
        for (const QString &file : {QStringLiteral("/logs/client.log"), QStringLiteral("/logs/audit.log"),
                                    QStringLiteral("/config.json")})
            QCOMPARE(QFileInfo(data + file).permissions() & kept, ownerOnlyFile);
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
};

// Runs every private slot of the class in declaration order and returns QTest's exit code, which
// is nonzero when any test fails.
int runAuditLogTest(int argc, char **argv)
{
    AuditLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "auditlogtest.moc"
