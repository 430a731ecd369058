// The Windows client as users get it, run under Wine: the zip's folder
// (with no other DLLs in reach) and the MSI installer from scripts/windows.
#include "app/platformidentity.h"
#include "protocol/deviceid.h"
#include "storage/deviceidentity.h"
#include "tempprofile.h"
#include "wineprefix.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtEndian>
#include <QtTest>

using namespace mirel;
using namespace mirel::testsupport;

namespace {

const QString windowsBuild = QStringLiteral(CORVANE_WINDOWS_BUILD_DIR);
const QString packageBase = windowsBuild + QStringLiteral("/corvane-" CORVANE_VERSION "-windows-x64");
const QString serviceLine = QStringLiteral("Service mode was requested, but the service host is still a scaffold.");

QString dataFolder(const WinePrefix &prefix)
{
    // QStandardPaths::AppDataLocation: %APPDATA%\<organisation>\<application>.
    return prefix.roamingAppData() + QStringLiteral("/Corvane/Corvane");
}

QString configPath(const WinePrefix &prefix)
{
    return dataFolder(prefix) + QStringLiteral("/config.json");
}

QString clientLogPath(const WinePrefix &prefix)
{
    return dataFolder(prefix) + QStringLiteral("/logs/client.log");
}

QByteArray base64Member(const QJsonObject &object, const QString &key)
{
    const auto decoded = QByteArray::fromBase64Encoding(object.value(key).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// The config once the first start has written the whole identity, the
// protected private key last; empty until then.
QJsonObject completeConfig(const QString &path)
{
    const QJsonObject config = QJsonDocument::fromJson(readFile(path)).object();
    const QJsonObject secrets = config.value(QStringLiteral("secrets")).toObject();
    for (const QString &key : {QStringLiteral("device.public_id"), QStringLiteral("device.fingerprint"),
                               QStringLiteral("device.public_key")}) {
        if (config.value(key).toString().isEmpty())
            return {};
    }
    return secrets.value(QStringLiteral("device.private_key")).toString().isEmpty() ? QJsonObject() : config;
}

int countRecords(const QString &logPath, const QString &category, const QString &message)
{
    int count = 0;
    for (const QJsonObject &record : readJsonLines(logPath)) {
        count += record.value(QStringLiteral("category")).toString() == category
                 && record.value(QStringLiteral("message")).toString() == message;
    }
    return count;
}

// The file once it has not changed for two seconds: the first copy writes
// more than its identity while it starts.
QByteArray settledFile(const QString &path)
{
    QByteArray content = readFile(path);
    QElapsedTimer total;
    QElapsedTimer unchanged;
    total.start();
    unchanged.start();
    while (unchanged.elapsed() < 2000 && total.elapsed() < 30000) {
        QTest::qWait(200);
        const QByteArray now = readFile(path);
        if (now != content) {
            content = now;
            unchanged.restart();
        }
    }
    return content;
}

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(30000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The visible X windows of a Windows program: Wine marks them with the pid
// of the process it started (_NET_WM_PID).
QStringList visibleWindows(const QProcess &process)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(process.processId())})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished(10000);
}

// A registry query under Wine; the output of reg.exe, empty when the key is missing.
QString registryQuery(const WinePrefix &prefix, const QString &key)
{
    QByteArray output;
    if (prefix.run(QStringLiteral("reg"), {QStringLiteral("query"), key, QStringLiteral("/s")}, 30000, &output) != 0)
        return {};
    return QString::fromLocal8Bit(output);
}

// Where Add/Remove Programs finds the product: Windows keeps a per-user
// install's entry in HKCU, Wine in HKLM.
QString uninstallEntries(const WinePrefix &prefix)
{
    const QString key = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    return registryQuery(prefix, QStringLiteral("HKCU") + key) + registryQuery(prefix, QStringLiteral("HKLM") + key);
}

bool hasEntry(const QString &registryText, const QString &name, const QString &value)
{
    return QRegularExpression(QStringLiteral("\\b%1\\s+REG_SZ\\s+%2\\s*$")
                                  .arg(name, QRegularExpression::escape(value)),
                              QRegularExpression::MultilineOption)
        .match(registryText)
        .hasMatch();
}

// One table of the MSI, as msiinfo exports it: rows of tab-separated fields,
// after the three header lines.
QList<QStringList> msiTable(const QString &table)
{
    QProcess process;
    process.start(QStringLiteral("msiinfo"), {QStringLiteral("export"), packageBase + QStringLiteral(".msi"), table});
    process.waitForFinished(30000);
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QStringLiteral("\r\n"));
    for (const QString &line : lines.mid(3)) {
        if (!line.isEmpty())
            rows << line.split(QLatin1Char('\t'));
    }
    return rows;
}

} // namespace

class WineClientTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir unpacked;

    QString program() const { return unpacked.filePath(QStringLiteral("Corvane/corvane.exe")); }

    // Starts the program as a user would, and waits until its first start
    // has written the whole identity.
    void startInteractive(const WinePrefix &prefix, QProcess &client, QJsonObject *config) const
    {
        prefix.start(client, program());
        QTRY_VERIFY_WITH_TIMEOUT(!(*config = completeConfig(configPath(prefix))).isEmpty(), 45000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The programs reach no server: a loopback port nothing listens on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        qputenv("CORVANE_SERVER_URL", "http://127.0.0.1:" + QByteArray::number(probe.serverPort()));
        probe.close();
        QVERIFY2(QFile::exists(packageBase + QStringLiteral(".zip")) && QFile::exists(packageBase + QStringLiteral(".msi")),
                 "no packages in the Windows build: run scripts/windows first");
        QCOMPARE(QProcess::execute(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-e"),
                                                               packageBase + QStringLiteral(".zip"), unpacked.path()}),
                 0);
        QVERIFY(QFile::exists(program()));
    }

    void firstStartWritesWindowsIdentity()
    {
        WinePrefix prefix;
        QVERIFY2(prefix.isValid(), qPrintable(prefix.error()));
        QProcess client;
        QJsonObject config;
        startInteractive(prefix, client, &config);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(client.state(), QProcess::Running);
        stop(client);

        // The public key is CNG's ECCPUBLICBLOB of a P-256 key: "ECS1", 32-byte
        // coordinates, X and Y.
        const QByteArray publicBlob = base64Member(config, QStringLiteral("device.public_key"));
        QCOMPARE(publicBlob.size(), 72);
        QCOMPARE(qFromLittleEndian<quint32>(publicBlob.constData()), 0x31534345u);
        QCOMPARE(qFromLittleEndian<quint32>(publicBlob.constData() + 4), 32u);
        // The ID and the fingerprint derive from the blob as on Linux, as the
        // server expects.
        const QString publicId = config.value(QStringLiteral("device.public_id")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{3} \\d{3} \\d{3}$")).match(publicId).hasMatch(), qPrintable(publicId));
        QCOMPARE(publicId, protocol::derivePublicId(publicBlob));
        QCOMPARE(config.value(QStringLiteral("device.fingerprint")).toString(),
                 DeviceIdentity::deriveFingerprint(QCryptographicHash::hash(publicBlob, QCryptographicHash::Sha256)));

        // The private key is kept as a DPAPI blob (version 1; Wine writes its
        // marker where Windows writes the provider's GUID), never in plain: the
        // plain ECCPRIVATEBLOB would carry "ECS2" and the public coordinates.
        const QByteArray secret = base64Member(config.value(QStringLiteral("secrets")).toObject(),
                                               QStringLiteral("device.private_key"));
        QVERIFY(secret.size() > 104);
        QCOMPARE(qFromLittleEndian<quint32>(secret.constData()), 1u);
        QCOMPARE(secret.mid(4, 15), QByteArray("Wine Crypt32 ok"));
        QVERIFY(!secret.contains(publicBlob.mid(8)));
        QVERIFY(!secret.contains("ECS2"));
    }

    void serviceModeLogsItsLineAndExits()
    {
        WinePrefix prefix;
        QVERIFY2(prefix.isValid(), qPrintable(prefix.error()));
        QCOMPARE(prefix.run(program(), {QStringLiteral("--service")}), 0);
        // Its line and nothing of the interactive start.
        QCOMPARE(countRecords(clientLogPath(prefix), QStringLiteral("service"), serviceLine), 1);
        QCOMPARE(readJsonLines(clientLogPath(prefix)).size(), 1);
        QVERIFY(!QFile::exists(configPath(prefix)));
    }

    void secondCopyIsRefused()
    {
        WinePrefix prefix;
        QVERIFY2(prefix.isValid(), qPrintable(prefix.error()));
        QProcess first;
        QJsonObject config;
        startInteractive(prefix, first, &config);
        QVERIFY(!QTest::currentTestFailed());
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows(first).isEmpty(), 20000);
        const QByteArray configBefore = settledFile(configPath(prefix));

        QProcess second;
        prefix.start(second, program());
        QStringList box;
        QTRY_VERIFY_WITH_TIMEOUT(!(box = visibleWindows(second)).isEmpty(), 30000);
        QCOMPARE(box.size(), 1);
        QCOMPARE(second.state(), QProcess::Running);

        // A message box copies what it says on Ctrl+C, as Windows' own do.
        QGuiApplication::clipboard()->clear();
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box.first(), QStringLiteral("key"), QStringLiteral("ctrl+c")});
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().contains(QStringLiteral("Corvane is already running.")), 10000);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(readFile(configPath(prefix)), configBefore);
        QCOMPARE(countMessages(clientLogPath(prefix), QStringLiteral("Application starting.")), 1);
        stop(first);
    }

    void installerIsPerUserAndNamesTheAppUserModelId()
    {
        QProcess summary;
        summary.start(QStringLiteral("msiinfo"), {QStringLiteral("suminfo"), packageBase + QStringLiteral(".msi")});
        QVERIFY(summary.waitForFinished(30000));
        const auto words = QRegularExpression(QStringLiteral("^Source: (\\d+)"), QRegularExpression::MultilineOption)
                               .match(QString::fromUtf8(summary.readAllStandardOutput()));
        QVERIFY(words.hasMatch());
        // Bit 3 of the word count: the package needs no elevation.
        QVERIFY(words.captured(1).toInt() & 8);

        // The shortcut to corvane.exe carries the ID the program gives itself,
        // so Windows groups its windows and notifications under it.
        QString shortcut;
        for (const QStringList &row : msiTable(QStringLiteral("Shortcut"))) {
            if (row.value(4) == QLatin1String("[INSTALLDIR]corvane.exe"))
                shortcut = row.value(0);
        }
        QVERIFY(!shortcut.isEmpty());
        const QStringList expected{shortcut, QStringLiteral("System.AppUserModel.ID"),
                                   QString::fromLatin1(PlatformIdentity::appUserModelId)};
        QList<QStringList> properties;
        for (const QStringList &row : msiTable(QStringLiteral("MsiShortcutProperty")))
            properties << row.mid(1);
        QCOMPARE(properties, QList<QStringList>{expected});
    }

    void installerInstallsRunnableProgramAndUninstalls()
    {
        WinePrefix prefix;
        QVERIFY2(prefix.isValid(), qPrintable(prefix.error()));
        const QString msi = WinePrefix::windowsPath(packageBase + QStringLiteral(".msi"));
        const QString installed = prefix.localAppData() + QStringLiteral("/Programs/Corvane");
        const QString shortcut = prefix.roamingAppData() + QStringLiteral("/Microsoft/Windows/Start Menu/Programs/Corvane.lnk");

        QCOMPARE(prefix.run(QStringLiteral("msiexec"), {QStringLiteral("/i"), msi, QStringLiteral("/qn")}), 0);
        QCOMPARE(filesUnder(installed), filesUnder(unpacked.filePath(QStringLiteral("Corvane"))));
        QVERIFY(QFile::exists(shortcut));
        QVERIFY(readFile(shortcut).contains("\\AppData\\Local\\Programs\\Corvane\\corvane.exe"));
        const QString entries = uninstallEntries(prefix);
        QVERIFY2(hasEntry(entries, QStringLiteral("DisplayName"), QStringLiteral("Corvane")), qPrintable(entries));
        QVERIFY(hasEntry(entries, QStringLiteral("Publisher"), QStringLiteral("Vexlund")));
        QVERIFY(hasEntry(entries, QStringLiteral("DisplayVersion"), QStringLiteral(CORVANE_VERSION)));

        QCOMPARE(prefix.run(installed + QStringLiteral("/corvane.exe"), {QStringLiteral("--service")}), 0);
        QCOMPARE(countRecords(clientLogPath(prefix), QStringLiteral("service"), serviceLine), 1);

        QCOMPARE(prefix.run(QStringLiteral("msiexec"), {QStringLiteral("/x"), msi, QStringLiteral("/qn")}), 0);
        QVERIFY(!QFileInfo::exists(installed));
        QVERIFY(!QFile::exists(shortcut));
        QVERIFY(!hasEntry(uninstallEntries(prefix), QStringLiteral("DisplayName"), QStringLiteral("Corvane")));
        // The user's data stays.
        QVERIFY(QFile::exists(clientLogPath(prefix)));
    }
};

QTEST_MAIN(WineClientTest)
#include "tst_wineclient.moc"
