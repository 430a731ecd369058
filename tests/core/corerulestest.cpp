/*
 * Unit tests for core rules, mostly table-driven calls to free functions. They cover state texts,
 * lenient permission parsing, merging session history and presence into the recent-device list,
 * cutting that list, its stored JSON form, support code expiry and generation, version comparison,
 * server URL resolution, base64 decoding and API URL building. Only serverUrls needs a
 * ControllerFixture, because the URLs depend on an environment variable, config values and a
 * loaded identity. The helpers session() and device() build inputs and expectations, and ownId
 * plays the device's own id in every merge. runCoreRulesTest runs the suite through QTest::qExec.
 */
#include "core/appversion.h"
#include "core/base64decoder.h"
#include "core/permissionset.h"
#include "core/recentdevices.h"
#include "core/serverapi.h"
#include "core/sessionstate.h"
#include "core/supportcode.h"
#include "controllerfixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using namespace mirel;
using namespace mirel::core;
using namespace mirel::testsupport;

using DeviceList = QList<RecentDevice>;
// The metatype declaration lets QTest::addColumn and QFETCH carry lists of RecentDevice.
Q_DECLARE_METATYPE(DeviceList)

namespace {

// The device's own id, written with spaces. Entries whose ids differ from it only in separators
// must still be recognized as this device.
const QString ownId = QStringLiteral("123 456 789");

// Builds one session record with both sides' device ids and names. The viewer user id is blank
// unless a row sets it.
QJsonObject session(const char *host, const char *viewer, const char *hostName, const char *viewerName,
                    const char *viewerUser = "")
{
    return {{QStringLiteral("host_device_id"), QLatin1String(host)},
            {QStringLiteral("viewer_device_id"), QLatin1String(viewer)},
            {QStringLiteral("viewer_user_id"), QLatin1String(viewerUser)},
            {QStringLiteral("host_device_name"), QLatin1String(hostName)},
            {QStringLiteral("viewer_device_name"), QLatin1String(viewerName)}};
}

// Builds an expected entry that is offline unless a row says otherwise.
RecentDevice device(const char *name, const char *id, bool online = false)
{
    return {QLatin1String(name), QLatin1String(id), online};
}

} // namespace

class CoreRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stateTexts()
    {
        QCOMPARE(stateText(SessionState::WaitingForApproval), QStringLiteral("Waiting for approval"));
        QCOMPARE(stateText(SessionState::Disconnected), QStringLiteral("Disconnected"));
        // The out-of-range values 6 and -1 both fall back to "Unknown" and do not crash.
        QCOMPARE(stateText(SessionState(6)), QStringLiteral("Unknown"));
        QCOMPARE(stateText(SessionState(-1)), QStringLiteral("Unknown"));
    }

    void permissionsReadLeniently()
    {
        // Only a real JSON true counts. The string "true" and the number 1 both read as false, so
        // system_audio is the one flag set.
        const PermissionSet parsed = permissionsFromJson(QJsonObject{
            {QStringLiteral("view_screen"), false}, {QStringLiteral("control_input"), QStringLiteral("true")},
            {QStringLiteral("clipboard"), 1}, {QStringLiteral("system_audio"), true}});
        QCOMPARE(parsed, (PermissionSet{false, false, false, false, true}));
        // A value that is not an object yields an empty PermissionSet.
        QCOMPARE(permissionsFromJson(QJsonValue(QStringLiteral("nope"))), PermissionSet());
        QCOMPARE(permissionsToJson(defaultRequestedPermissions()).keys().size(), 5);
        QCOMPARE(permissionsFromJson(permissionsToJson(defaultRequestedPermissions())), defaultRequestedPermissions());
        PermissionSet set;
        // Index 7 is out of range, so setting it changes nothing. Both 7 and -1 read back as
        // false.
        set.set(7, true);
        set.set(int(Permission::Clipboard), true);
        QVERIFY(!set.has(7) && !set.has(-1) && set.has(int(Permission::Clipboard)));
    }

    void historyMerge_data()
    {
        QTest::addColumn<QJsonArray>("sessions");
        QTest::addColumn<DeviceList>("old");
        QTest::addColumn<DeviceList>("expected");
        // Ids are normalized before they are compared. "123-456-789 " is recognized as ownId, the
        // other side is kept in spaced form, and that side's name is used.
        QTest::newRow("we hosted, viewer written differently")
            << QJsonArray{session("123-456-789 ", "555 000 111", "Me", "Laptop")} << DeviceList{}
            << DeviceList{device("Laptop", "555 000 111")};
        QTest::newRow("we viewed")
            << QJsonArray{session("555 000 111", "123456789", "Desk", "Me")} << DeviceList{}
            << DeviceList{device("Desk", "555 000 111")};
        // When the viewer device id is blank, the viewer user id is used. A blank name becomes
        // "Remote Device".
        QTest::newRow("viewer user id when device id is blank, blank name")
            << QJsonArray{session("123 456 789", " ", "Me", " ", "user-7")} << DeviceList{}
            << DeviceList{device("Remote Device", "user-7")};
        // The session with ownId on both sides is skipped. "555000111" duplicates "555 000 111"
        // once normalized, so only the first entry, First, survives.
        QTest::newRow("own sessions on both sides and duplicates skipped")
            << QJsonArray{session("123 456 789", "123 456 789", "a", "b"), session("555 000 111", "x", "First", "x"),
                          session("555000111", "x", "Second", "x")}
            << DeviceList{} << DeviceList{device("First", "555 000 111")};
        // New entries come first and old ones follow in their order. Stale shares an id with Two,
        // so it is dropped, and Two keeps the history's offline flag.
        QTest::newRow("old entries follow in their order")
            << QJsonArray{session("222 222 222", "123 456 789", "Two", "Me")}
            << DeviceList{device("Old", "333 333 333", true), device("Stale", "222-222-222", true)}
            << DeviceList{device("Two", "222 222 222"), device("Old", "333 333 333", true)};
    }

    void historyMerge()
    {
        QFETCH(QJsonArray, sessions);
        QFETCH(DeviceList, old);
        QFETCH(DeviceList, expected);
        QCOMPARE(mergeHistory(old, sessions, ownId), expected);
    }

    void presenceMerge()
    {
        DeviceList devices{device("Old name", "555-000-111"), device("Other", "222 222 222")};
        const QJsonArray presence{
            QJsonObject{{QStringLiteral("public_device_id"), QStringLiteral("555 000 111")},
                        {QStringLiteral("name"), QStringLiteral(" Desk ")}, {QStringLiteral("online"), true}},
            QJsonObject{{QStringLiteral("public_device_id"), ownId}, {QStringLiteral("online"), true}},
            QJsonObject{{QStringLiteral("public_device_id"), QStringLiteral("123456789")}},
            QJsonObject{{QStringLiteral("public_device_id"), QStringLiteral(" ")}}};
        // The first entry updates Old name to the trimmed "Desk", marks it online and stores the
        // spaced id. The last entry has a blank id, so it is dropped.
        mergePresence(devices, presence, ownId);
        // Our own id is skipped only when written exactly as ours.
        QCOMPARE(devices, (DeviceList{device("Desk", "555 000 111", true), device("Other", "222 222 222"),
                                      device("Remote Device", "123456789")}));
    }

    void rememberAndCut()
    {
        DeviceList devices;
        for (int i = 0; i < 25; ++i)
            devices << RecentDevice{QStringLiteral("D%1").arg(i), QStringLiteral("%1").arg(100000000 + i), false};
        // The 25 devices hold ids 100000000 to 100000024. The trimmed id 100000007 moves to the
        // front as an online "Remote Device", which leaves index k equal to 100000000+k from k=8
        // on. The last kept id is 100000019, so the cut is to 20 entries.
        QVERIFY(rememberDevice(devices, QStringLiteral(" 100000007 "), QStringLiteral("  "), true, ownId));
        QCOMPARE(devices.size(), maxRecentDevices);
        QCOMPARE(devices.first(), (RecentDevice{QStringLiteral("Remote Device"), QStringLiteral("100000007"), true}));
        QCOMPARE(devices.last().publicId, QStringLiteral("100000019"));
        // Remembering the device's own id or a blank id is refused and returns false.
        QVERIFY(!rememberDevice(devices, ownId, QStringLiteral("me"), true, ownId));
        QVERIFY(!rememberDevice(devices, QStringLiteral(" "), QStringLiteral("blank"), true, ownId));
    }

    void storedFormRoundTrip()
    {
        QJsonArray stored;
        for (int i = 0; i < 25; ++i)
            stored.append(QJsonObject{{QStringLiteral("public_id"), QStringLiteral(" %1 ").arg(i)},
                                      {QStringLiteral("name"), i == 0 ? QJsonValue(3) : QJsonValue(QStringLiteral("n"))},
                                      {QStringLiteral("online"), i % 2 == 1}});
        // The blank entry makes 26 inputs. Dropping it leaves 25, which are cut to 20.
        stored.insert(1, QJsonObject{{QStringLiteral("public_id"), QStringLiteral("  ")}});
        const DeviceList parsed = parseRecentDevices(stored);
        QCOMPARE(parsed.size(), 20);
        // Entry 0 has its id " 0 " trimmed to "0". Its name is the number 3, not a string, so it
        // becomes "Remote Device". It is offline because 0 is even.
        QCOMPARE(parsed.first(), (RecentDevice{QStringLiteral("Remote Device"), QStringLiteral("0"), false}));
        QCOMPARE(parseRecentDevices(recentDevicesToJson(parsed)), parsed);
        // Each stored entry has exactly the three keys name, online and public_id.
        QCOMPARE(recentDevicesToJson(parsed).first().toObject().keys(),
                 (QStringList{QStringLiteral("name"), QStringLiteral("online"), QStringLiteral("public_id")}));
    }

    void expiryText_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        // The text is minutes:seconds with two-digit padding, so 600 s gives 10:00 and 5 s gives
        // 00:05.
        QTest::newRow("ten minutes") << 600 << QStringLiteral("Expires in 10:00");
        QTest::newRow("five seconds") << 5 << QStringLiteral("Expires in 00:05");
        QTest::newRow("expired now") << 0 << QStringLiteral("Expires in 00:00");
        // Any time not in the future gives 00:00, so the text never goes negative.
        QTest::newRow("in the past") << -30 << QStringLiteral("Expires in 00:00");
        // Minutes are not wrapped into hours, so 6000 s gives 100:00.
        QTest::newRow("hundred minutes") << 6000 << QStringLiteral("Expires in 100:00");
    }

    void expiryText()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(supportCodeExpiryText(now.addSecs(seconds), now), text);
    }

    void localCodesUseTheWholeAlphabet()
    {
        // The form is two groups of three separated by a hyphen. The alphabet leaves out I, O, 0
        // and 1, which gives 24 letters and 8 digits.
        const QRegularExpression form(QStringLiteral("^[A-HJ-NP-Z2-9]{3}-[A-HJ-NP-Z2-9]{3}$"));
        QSet<QChar> seen;
        // 400 codes give 2400 symbol draws, so a symbol that is never drawn is vanishingly
        // unlikely unless the generator never produces it.
        for (int i = 0; i < 400; ++i) {
            const QString code = generateLocalSupportCode();
            QVERIFY2(form.match(code).hasMatch(), qPrintable(code));
            for (QChar c : code)
                seen.insert(c);
        }
        QCOMPARE(seen.size(), 33); // 32 letters and digits, and the hyphen
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "0.1.0" << "0.1.0" << false;
        QTest::newRow("patch") << "0.1.1" << "0.1.0" << true;
        // Numeric segments are compared from the left, so "0.2" beats "0.1.0" even though it is
        // shorter.
        QTest::newRow("shorter but greater") << "0.2" << "0.1.0" << true;
        QTest::newRow("extra segment") << "0.1.0.1" << "0.1.0" << true;
        QTest::newRow("prefix is lower") << "0.1" << "0.1.0" << false;
        // A hyphen suffix is ignored, so "2.0.1-beta" equals "2.0.1" but is still newer than
        // "2.0.0".
        QTest::newRow("suffix ignored") << "2.0.1-beta" << "2.0.1" << false;
        QTest::newRow("suffix, newer") << "2.0.1-beta" << "2.0.0" << true;
        QTest::newRow("older") << "0.0.9" << "0.1.0" << false;
        // A candidate with a leading letter is unreadable and never counts as newer.
        QTest::newRow("leading letter") << "v9.0" << "0.1.0" << false;
        QTest::newRow("blanks trimmed") << " 0.1.0 " << "0.1.0" << false;
        // If the current version is unreadable, a readable candidate that differs counts as newer.
        QTest::newRow("current unreadable, differs") << "1.0" << "dev" << true;
        QTest::newRow("empty") << "" << "0.1.0" << false;
    }

    void versionComparison()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(candidate, current), newer);
    }

    void serverUrls_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("signaling");
        // A non-blank environment value overrides the setting and loses its trailing slashes. The
        // signaling URL switches https to wss.
        QTest::newRow("environment wins, slashes cut")
            << "https://env.example//" << "http://conf.example" << "https://env.example"
            << "wss://env.example/ws/signaling?device_id=123%20456%20789";
        // A blank environment value falls back to the trimmed setting, whose path /api stays in
        // the base URL. The signaling URL replaces that path with /ws/signaling.
        QTest::newRow("blank environment uses the setting")
            << "   " << " http://conf.example:8080/api/ " << "http://conf.example:8080/api"
            << "ws://conf.example:8080/ws/signaling?device_id=123%20456%20789";
        // With neither value, the built-in local address is used.
        QTest::newRow("built-in default") << "" << "" << "http://127.0.0.1:47800"
                                          << "ws://127.0.0.1:47800/ws/signaling?device_id=123%20456%20789";
    }

    void serverUrls()
    {
        QFETCH(QString, environment);
        QFETCH(QString, configured);
        QFETCH(QString, base);
        QFETCH(QString, signaling);
        ControllerFixture fixture;
        // The variable is set before the controller starts. An empty string tests the blank case
        // and does not remove the variable.
        qputenv("CORVANE_SERVER_URL", environment.toUtf8());
        auto &controller = fixture.start();
        if (!configured.isEmpty())
            fixture.config->setValue(QStringLiteral("server.base_url"), configured);
        fixture.config->setValue(QStringLiteral("device.public_id"), ownId);
        fixture.config->setValue(QStringLiteral("device.fingerprint"), QStringLiteral("F"));
        fixture.config->setValue(QStringLiteral("device.public_key"), QStringLiteral("AAAA"));
        // A full identity is written so that load() succeeds. The signaling query needs the device
        // id, and its spaces are percent-encoded as %20.
        fixture.config->writeSecret(QStringLiteral("device.private_key"), "d");
        QVERIFY(fixture.identity->load());
        QCOMPARE(controller.serverBaseUrl(), base);
        QCOMPARE(controller.signalingUrl().toString(QUrl::FullyEncoded), signaling);
    }

    void base64MatchesTheStandardDecoder()
    {
        QByteArray data;
        // Every length from 0 to 63 is checked against Qt's own toBase64, as bytes and as UTF-16.
        // This covers all three padding cases.
        for (int length = 0; length < 64; ++length) {
            const QByteArray encoded = data.toBase64();
            // value_or("failed") turns a rejected decode into a mismatch, so the test fails with a
            // readable value.
            QCOMPARE(decodeBase64(QByteArrayView(encoded)).value_or("failed"), data);
            QCOMPARE(decodeBase64(QStringView(QString::fromLatin1(encoded))).value_or("failed"), data);
            data.append(char(length * 37 + 11));
        }
        // These inputs have wrong or misplaced padding, a line break, the URL-safe alphabet or a
        // space, and each must be rejected.
        for (const char *bad : {"QQ=", "QQ==QQ==", "Q===", "QQ=A", "QQ\nQ", "A-B_", "QUJD\n", "QU JD", "=QUJ"})
            QVERIFY2(!decodeBase64(QByteArrayView(bad)), bad);
        // A character outside Latin-1 must make the UTF-16 decoder fail.
        QVERIFY(!decodeBase64(QStringView(u"QUJ\u0141")));
    }

    void apiUrlReplacesPathAndQuery()
    {
        // The scheme, host and port are kept, while the base path and the query are replaced by
        // the API path.
        QCOMPARE(ServerApi::apiUrl(QStringLiteral("https://h.example:444/base/path?x=1"),
                                   QStringLiteral("/api/app/version")).toString(),
                 QStringLiteral("https://h.example:444/api/app/version"));
    }
};

// Runs the whole suite and returns QTest's exit code, which is zero when all tests pass.
int runCoreRulesTest(int argc, char **argv)
{
    CoreRulesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "corerulestest.moc"
