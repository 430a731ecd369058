/*
 * Drives a SessionController against a loopback RecordingHttpServer and checks what it sends and
 * how it reacts to each kind of answer. Each slot builds its own ControllerFixture, so profile,
 * config and server are fresh for every test. Scripted answers are set with answer or answerJson
 * before start() or initialize() makes the controller talk. Network work is asynchronous, so
 * results are awaited with QTRY macros that poll the recorded requests, the JSON client and audit
 * logs, or QSignalSpy captures. Unreachable-server cases point the client at a closed loopback
 * port instead of the recording server.
 */
#include "controllerfixture.h"
#include "core/recentdevices.h"
#include "core/supportcode.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QtTest>

using namespace mirel;
using namespace mirel::core;
using namespace mirel::testsupport;

namespace {

// One request the start-up sequence must produce. Method and path must match the recording. For
// POST the body must serialize to exactly the recorded bytes; GET entries leave body empty, and
// the recorded body must then be empty.
struct ExpectedRequest {
    const char *method;
    const char *path;
    QJsonObject body;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Gives a 302 answer a Location header so the redirect is well formed; every other status is sent
// without extra headers.
Headers headersFor(int status)
{
    return status == 302 ? Headers{{"Location", "/elsewhere"}} : Headers{};
}

// Path of the support code request, scripted by several tests below.
const QString oneTimeCode = QStringLiteral("/api/devices/one-time-code");
// Shape of a locally generated support code: two groups of three separated by a hyphen, drawn from
// A-Z and 2-9 without I, O, 0 and 1.
const QString localCodePattern = QStringLiteral("^[A-HJ-NP-Z2-9]{3}-[A-HJ-NP-Z2-9]{3}$");

} // namespace

class ControllerServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Waits for each expected path in turn rather than checking the order they were sent in, since
    // the requests are asynchronous; the first recorded request per path is the one compared.
    void startUpSendsEachRequestInTheServersForm()
    {
        ControllerFixture fixture;
        auto &controller = fixture.startAndInitialize();
        // The explicit check makes /api/app/version appear in the recording alongside the start-up
        // requests.
        controller.checkForAppUpdate();
        const QString id = controller.deviceId();
        auto &server = fixture.server;

        const QJsonObject idBody{{QStringLiteral("public_device_id"), id}};
        // The register body carries the host name, the OS name and the identity's public key next
        // to the id; the other POSTs carry the id only.
        const ExpectedRequest expected[] = {
            {"POST", "/api/devices/register",
             {{QStringLiteral("public_device_id"), id}, {QStringLiteral("name"), QSysInfo::machineHostName()},
              {QStringLiteral("os"), QSysInfo::prettyProductName()},
              {QStringLiteral("public_key"), fixture.identity->publicKeyBase64()}}},
            {"POST", "/api/devices/one-time-code", idBody},
            {"POST", "/api/devices/heartbeat", idBody},
            {"GET", "/api/sessions/history", {}},
            {"GET", "/api/devices/me", {}},
            {"GET", "/api/auth/providers", {}},
            {"GET", "/api/app/version", {}},
        };
        for (const ExpectedRequest &want : expected) {
            const QString path = QLatin1String(want.path);
            QTRY_VERIFY2(!server.requestsTo(path).isEmpty(), want.path);
            const RecordedRequest request = server.requestsTo(path).first();
            QCOMPARE(request.method, QLatin1String(want.method));
            // No start-up request may carry credentials: neither an Authorization header nor a
            // cookie.
            QVERIFY2(!request.hasHeader("Authorization") && !request.hasHeader("Cookie"), want.path);
            if (request.method == QLatin1String("POST")) {
                QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
                // QJsonObject keeps its keys sorted, so this is the compact form with keys in
                // alphabetical order and no whitespace; the client's body must match byte for
                // byte.
                QCOMPARE(request.body, QJsonDocument(want.body).toJson(QJsonDocument::Compact));
            } else {
                QVERIFY(request.body.isEmpty());
            }
        }
        // The history request names the device in its query, fully decoded here so percent-encoded
        // characters in the id compare as plain text.
        QCOMPARE(server.requestsTo(QStringLiteral("/api/sessions/history")).first().query.toString(QUrl::FullyDecoded),
                 QStringLiteral("device_id=") + id);
        QVERIFY(server.requestsTo(QStringLiteral("/api/devices/me")).first().query.isEmpty());
        // The device name was taken from the host name and kept.
        QCOMPARE(fixture.config->value(QStringLiteral("device.name")).toString(), QSysInfo::machineHostName());
        // Polled because the completion line is written only after the register answer arrives.
        QTRY_COMPARE(fixture.logLines(QStringLiteral("Device registration completed.")).size(), 1);
    }

    // Rows pair a server answer with the expected audit source, support code and logged error. An
    // empty code means a local code matching localCodePattern, and an empty error means no
    // fallback line may be logged. Status 0 selects the closed-port case, and the logged
    // status_code is then expected to be 0.
    void supportCodeAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        // The server's code is trimmed of surrounding spaces, and its +02:00 expiry is expected
        // back in UTC, two hours earlier, with a Z suffix.
        QTest::newRow("server code, expiry in another zone")
            << 200 << QByteArray(R"({"code":" K7Q-M2X ","expires_at":"2031-05-06T09:30:00+02:00"})")
            << "server" << "K7Q-M2X" << "";
        // A 204 or a non-object body still counts as a server answer: the source stays server, the
        // code has the local shape, and no failure is logged.
        QTest::newRow("no content") << 204 << QByteArray() << "server" << "" << "";
        QTest::newRow("array body") << 200 << QByteArray("[1,2]") << "server" << "" << "";
        // Failing statuses fall back to a local code. With an empty body the logged error is No
        // response body., otherwise it is the body with its surrounding whitespace trimmed.
        QTest::newRow("redirect") << 302 << QByteArray() << "local_fallback" << "" << "No response body.";
        QTest::newRow("not found with text") << 404 << QByteArray("  unknown device \n") << "local_fallback" << ""
                                             << "unknown device";
        QTest::newRow("server error") << 500 << QByteArray() << "local_fallback" << "" << "No response body.";
        QTest::newRow("nobody listening") << 0 << QByteArray() << "local_fallback" << "" << "No response body.";
    }

    void supportCodeAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, source);
        QFETCH(QString, code);
        QFETCH(QString, error);
        ControllerFixture fixture;
        // Overrides the fixture's server URL before start() builds the controller; the other rows
        // script the one-time-code answer on the recording server instead.
        if (status == 0)
            ControllerFixture::pointClientAt(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        else
            fixture.server.answer(oneTimeCode, status, body, headersFor(status));
        auto &controller = fixture.start();
        // The spy is attached before initialize() so the first supportCodeChanged emission is
        // captured.
        QSignalSpy codes(&controller, &SessionController::supportCodeChanged);
        controller.initialize();
        // One regeneration must be audited whichever way the code was obtained.
        QTRY_COMPARE(fixture.auditEvents(QStringLiteral("support_code_regenerated")).size(), 1);

        const QJsonObject event = fixture.auditEvents(QStringLiteral("support_code_regenerated")).first();
        QCOMPARE(event.value(QStringLiteral("source")).toString(), source);
        if (code.isEmpty())
            QVERIFY(QRegularExpression(localCodePattern).match(controller.supportCode()).hasMatch());
        else
            QCOMPARE(controller.supportCode(), code);
        // Only the server row supplies its own expiry. Every other row must get one about
        // supportCodeValiditySeconds from now, within two seconds, and an expiry text from 10:00
        // down to 09:50.
        if (code == QLatin1String("K7Q-M2X")) {
            QCOMPARE(event.value(QStringLiteral("expires_at")).toString(), QStringLiteral("2031-05-06T07:30:00Z"));
        } else {
            const QDateTime expiry = QDateTime::fromString(event.value(QStringLiteral("expires_at")).toString(), Qt::ISODate);
            QVERIFY(qAbs(QDateTime::currentDateTimeUtc().secsTo(expiry) - supportCodeValiditySeconds) <= 2);
            QVERIFY(controller.supportCodeExpiryText().startsWith(QStringLiteral("Expires in 09:5"))
                    || controller.supportCodeExpiryText() == QStringLiteral("Expires in 10:00"));
        }
        // The last emitted code must be the one the controller now reports.
        QCOMPARE(codes.last().at(0).toString(), controller.supportCode());

        const auto failures = fixture.logLines(QStringLiteral("Support code request failed; using local fallback."));
        // Rows with an error expect one warning line carrying the HTTP status and the error text;
        // the rest expect none.
        QCOMPARE(failures.size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty()) {
            QCOMPARE(failures.first().value(QStringLiteral("status_code")).toInt(), status);
            QCOMPARE(failures.first().value(QStringLiteral("error")).toString(), error);
            QCOMPARE(failures.first().value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
        }
    }

    // The server's code expires a second after it is issued, so the controller must ask again; at
    // least two requests are awaited within five seconds.
    void expiredCodeIsRequestedAgain()
    {
        ControllerFixture fixture;
        const QString soon = QDateTime::currentDateTimeUtc().addSecs(1).toString(Qt::ISODate);
        fixture.server.answer(oneTimeCode, 200, QStringLiteral(R"({"code":"AAA-AAA","expires_at":"%1"})").arg(soon).toUtf8());
        fixture.startAndInitialize();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.server.requestsTo(oneTimeCode).size() >= 2, 5000);
    }

    // Same closed-port setup as closedPort(), built inline. A failed connection must be reported
    // as unreachable, never as a reachable server whose registration failed.
    void unreachableServerIsNotCalledReachable()
    {
        ControllerFixture fixture;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close(); // nothing listens there now: no answer can come
        TestClient::pointClientAt(QStringLiteral("http://127.0.0.1:%1").arg(port));
        auto &controller = fixture.start();
        QSignalSpy states(&controller, &SessionController::stateChanged);
        controller.initialize();
        // Collects the status text, the second argument of every stateChanged emission recorded so
        // far.
        const auto texts = [&states] {
            QStringList all;
            for (const QList<QVariant> &state : std::as_const(states))
                all << state.at(1).toString();
            return all;
        };
        QTRY_VERIFY(texts().contains(QStringLiteral("The server cannot be reached.")));
        QVERIFY(!texts().contains(QStringLiteral("Server reachable but registration failed.")));
    }

    // A 500 on registration must leave the state Ready and change only the text. The log keeps the
    // status and the answer body as the error.
    void failedRegistrationOnlyChangesTheStatusText()
    {
        ControllerFixture fixture;
        fixture.server.answer(QStringLiteral("/api/devices/register"), 500, "database down");
        auto &controller = fixture.start();
        // Set after start() but before initialize(), so registration reads the padded name and
        // must send it trimmed.
        fixture.config->setValue(QStringLiteral("device.name"), QStringLiteral("  Front desk  "));
        QSignalSpy states(&controller, &SessionController::stateChanged);
        controller.initialize();
        QTRY_VERIFY(!fixture.logLines(QStringLiteral("Device registration failed.")).isEmpty());
        QCOMPARE(states.last().at(0).value<SessionState>(), SessionState::Ready);
        QCOMPARE(states.last().at(1).toString(), QStringLiteral("Server reachable but registration failed."));
        QCOMPARE(fixture.server.requestsTo(QStringLiteral("/api/devices/register")).first().json()
                     .value(QStringLiteral("name")).toString(), QStringLiteral("Front desk"));
        const QJsonObject line = fixture.logLines(QStringLiteral("Device registration failed.")).first();
        QCOMPARE(line.value(QStringLiteral("status_code")).toInt(), 500);
        QCOMPARE(line.value(QStringLiteral("error")).toString(), QStringLiteral("database down"));
    }

    // The own id comes back from history with spaces removed and lower-cased, yet the session must
    // still count as hosted here. The viewer then becomes the single recent device, marked online
    // by the presence answer.
    void recentDevicesFollowHistoryAndPresence()
    {
        ControllerFixture fixture;
        auto &controller = fixture.start();
        controller.initialize(); // makes the identity; the answers below name it
        const QString own = controller.deviceId();
        fixture.server.answerJson(QStringLiteral("/api/sessions/history"), 200, QJsonObject{{QStringLiteral("sessions"), QJsonArray{
            QJsonObject{{QStringLiteral("host_device_id"), QString(own).remove(u' ').toLower()},
                        {QStringLiteral("viewer_device_id"), QStringLiteral("555 000 111")},
                        {QStringLiteral("viewer_device_name"), QStringLiteral("Laptop")}}}}});
        fixture.server.answerJson(QStringLiteral("/api/devices/me"), 200, QJsonObject{{QStringLiteral("devices"), QJsonArray{
            QJsonObject{{QStringLiteral("public_device_id"), QStringLiteral("555 000 111")},
                        {QStringLiteral("name"), QStringLiteral("Laptop")}, {QStringLiteral("online"), true}}}}});

        // Rebuilding on the same profile keeps the stored identity, so the scripted host id still
        // names this device. The spy is attached after initialize() returns, and the list is
        // awaited from there.
        auto &restarted = fixture.startAndInitialize();
        QSignalSpy lists(&restarted, &SessionController::recentDevicesChanged);
        QTRY_VERIFY(!lists.isEmpty());
        const QList<RecentDevice> expected{{QStringLiteral("Laptop"), QStringLiteral("555 000 111"), true}};
        QCOMPARE(restarted.recentDevices(), expected);
        QCOMPARE(lists.last().at(0).value<QList<RecentDevice>>(), expected);
        // Reads the config file through a fresh store to prove the list was written to disk, not
        // just held in memory.
        ConfigStore stored(fixture.profile.configPath(), fixture.profile.keyFilePath());
        stored.load();
        QCOMPARE(parseRecentDevices(QJsonValue::fromVariant(stored.value(QStringLiteral("recent.devices")))), expected);
    }

    // An idle client's heartbeats bring the same list each time: the file is
    // left alone until the list really changes.
    void heartbeatsRewriteTheConfigOnlyOnChange()
    {
        ControllerFixture fixture;
        auto &controller = fixture.start();
        controller.initialize();
        const QString history = QStringLiteral("/api/sessions/history");
        // Scripts the history answer with one session per viewer, all hosted by this device.
        const auto answerHistory = [&](const QStringList &viewers) {
            QJsonArray sessions;
            for (const QString &viewer : viewers)
                sessions.append(QJsonObject{{QStringLiteral("host_device_id"), controller.deviceId()},
                                            {QStringLiteral("viewer_device_id"), viewer},
                                            {QStringLiteral("viewer_device_name"), QStringLiteral("Laptop")}});
            fixture.server.answerJson(history, 200, QJsonObject{{QStringLiteral("sessions"), sessions}});
        };
        answerHistory({QStringLiteral("555 000 111")});
        // Treats each history request as one heartbeat and waits for count more, then pauses so
        // the last answer's list has been published.
        const auto waitForHeartbeats = [&](int count) {
            const qsizetype target = fixture.server.requestsTo(history).size() + count;
            QTRY_VERIFY_WITH_TIMEOUT(fixture.server.requestsTo(history).size() >= target, 10000);
            QTest::qWait(100); // the last answer's list is published
        };
        // A short interval makes several heartbeats arrive well within the ten-second waits.
        controller.setHeartbeatIntervalMs(150);
        waitForHeartbeats(1);
        QVERIFY(!controller.recentDevices().isEmpty());
        const QFileInfo config(fixture.profile.configPath());
        // Modification time and bytes are taken after the first list is stored; three identical
        // answers must change neither.
        const QDateTime written = config.lastModified();
        const QByteArray content = readFile(config.filePath());

        waitForHeartbeats(3);
        QCOMPARE(QFileInfo(config.filePath()).lastModified(), written);
        QCOMPARE(readFile(config.filePath()), content);

        // A second viewer changes the list, so the next heartbeat must write the file again.
        answerHistory({QStringLiteral("555 000 111"), QStringLiteral("555 000 222")});
        waitForHeartbeats(1);
        QTRY_VERIFY(readFile(config.filePath()).contains("555 000 222"));
    }

    // With nothing listening, initialize() must still succeed within two seconds. Each network
    // feature must log its own failure, a local support code must be used, and the state must stay
    // Ready with a Network issue text.
    void withoutAServerTheClientRunsOn()
    {
        ControllerFixture fixture;
        ControllerFixture::pointClientAt(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        auto &controller = fixture.start();
        QSignalSpy states(&controller, &SessionController::stateChanged);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(controller.initialize());
        QVERIFY(clock.elapsed() < 2000); // nothing waited for the network

        // One failure line per network feature, each awaited separately so a failing check names
        // the missing message.
        const char *const failures[] = {"Device registration failed.", "Support code request failed; using local fallback.",
                                        "Heartbeat failed.", "Session history refresh failed.",
                                        "Recent devices presence refresh failed.", "Auth providers request failed.",
                                        "Signaling error."};
        for (const char *message : failures)
            QTRY_VERIFY2(!fixture.logLines(QLatin1String(message)).isEmpty(), message);
        QVERIFY(QRegularExpression(localCodePattern).match(controller.supportCode()).hasMatch());
        QCOMPARE(controller.state(), SessionState::Ready);
        QVERIFY(std::any_of(states.cbegin(), states.cend(), [](const QList<QVariant> &change) {
            return change.at(1).toString().startsWith(QStringLiteral("Network issue: "));
        }));
        // A link that never connected schedules no reconnect of its own.
        QCOMPARE(fixture.logLines(QStringLiteral("Signaling disconnected.")).size(), 0);
    }

    // Rows give a version answer, whether an update is announced, and the download links expected
    // in the signal. A version padded with spaces is announced trimmed. Links are kept only for
    // https, or for http to loopback; other schemes and http to another host arrive as empty URLs
    // while the version is still announced.
    void updateIsAnnouncedOncePerVersion_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QUrl>("exe");
        QTest::addColumn<QUrl>("msi");
        auto newer = [](const char *exe, const char *msi) {
            return QJsonDocument(QJsonObject{{QStringLiteral("latest_version"), QStringLiteral(" 0.2 ")},
                                             {QStringLiteral("download_exe"), QLatin1String(exe)},
                                             {QStringLiteral("download_msi"), QLatin1String(msi)}})
                .toJson();
        };
        // An answer of 0.1.0 is expected to announce nothing.
        QTest::newRow("same version") << QByteArray(R"({"latest_version":"0.1.0"})") << false << QUrl() << QUrl();
        QTest::newRow("newer") << newer("https://d.example/c.exe", "https://d.example/c.msi") << true
                               << QUrl(QStringLiteral("https://d.example/c.exe"))
                               << QUrl(QStringLiteral("https://d.example/c.msi"));
        // Only web downloads reach the system opener; a local test server may use http.
        QTest::newRow("script and file links") << newer("javascript:alert(1)", "file:///etc/passwd") << true << QUrl()
                                               << QUrl();
        QTest::newRow("plain http elsewhere, loopback http") << newer("http://d.example/c.exe", "http://127.0.0.1:9/c.msi")
                                                             << true << QUrl()
                                                             << QUrl(QStringLiteral("http://127.0.0.1:9/c.msi"));
        QTest::newRow("other schemes") << newer("ms-settings:windowsupdate", "smb://share/c.msi") << true << QUrl()
                                       << QUrl();
        // A version string the controller cannot read, or a body that is not JSON, announces
        // nothing.
        QTest::newRow("unreadable") << QByteArray(R"({"latest_version":"latest"})") << false << QUrl() << QUrl();
        QTest::newRow("not json") << QByteArray("<html>") << false << QUrl() << QUrl();
    }

    // Two checks against the same answer must announce at most once. The wait after both requests
    // lets the second answer be handled before the signals are counted.
    void updateIsAnnouncedOncePerVersion()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, announced);
        ControllerFixture fixture;
        fixture.server.answer(QStringLiteral("/api/app/version"), 200, answer);
        auto &controller = fixture.start();
        QSignalSpy updates(&controller, &SessionController::appUpdateAvailable);
        controller.checkForAppUpdate();
        controller.checkForAppUpdate();
        QTRY_COMPARE(fixture.server.requestsTo(QStringLiteral("/api/app/version")).size(), 2);
        QTest::qWait(100);
        QCOMPARE(updates.size(), announced ? 1 : 0);
        if (announced) {
            QFETCH(QUrl, exe);
            QFETCH(QUrl, msi);
            // Signal arguments are the trimmed version, then the exe link, then the msi link.
            QCOMPARE(updates.first().at(0).toString(), QStringLiteral("0.2"));
            QCOMPARE(updates.first().at(1).toUrl(), exe);
            QCOMPARE(updates.first().at(2).toUrl(), msi);
        }
    }

    // A 503 on the version check logs one failure with its status and emits no update signal.
    void failedUpdateCheckIsOnlyLogged()
    {
        ControllerFixture fixture;
        fixture.server.answer(QStringLiteral("/api/app/version"), 503, "maintenance");
        auto &controller = fixture.start();
        QSignalSpy updates(&controller, &SessionController::appUpdateAvailable);
        controller.checkForAppUpdate();
        QTRY_COMPARE(fixture.logLines(QStringLiteral("App update check failed.")).size(), 1);
        QCOMPARE(fixture.logLines(QStringLiteral("App update check failed.")).first().value(QStringLiteral("status_code")).toInt(), 503);
        QCOMPARE(updates.size(), 0);
    }
};

// Runs every slot of ControllerServerTest under QTest with the given arguments and returns its
// result.
int runControllerServerTest(int argc, char **argv)
{
    ControllerServerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "controllerservertest.moc"
