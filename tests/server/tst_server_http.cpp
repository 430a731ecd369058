// Every HTTP endpoint's success and failure answers, against the real server;
// the device-signed endpoints refuse every kind of unproven request.
#include "serverprocess.h"
#include "servertestkit.h"

#include <QJsonArray>
#include <QTest>

using namespace mirel::servertest;
using mirel::testsupport::ServerProcess;

namespace {

// What can be wrong with a device's request.
enum class Fault {
    // Each fault becomes a Signing setup in signedEndpointsRefuseFaults; WrongParty rows expect
    // 403 and the others 401, apart from unsigned devices/me.
    Unsigned,    // no signature headers
    ForeignKey,  // names the party, signed with another device's key
    OtherBody,   // the party's signature of a different body
    // 301 s off in either direction is expected to be refused.
    Stale,       // the party's signature, time 301 s behind
    Ahead,       // the party's signature, time 301 s ahead
    WrongParty,  // a valid signature by a device that is not the party
};

// Each space becomes the separator and an empty separator removes them, so 000 000 000 with %20
// gives 000%20000%20000.
QString spacedAs(QString id, const QString &separator)
{
    return id.replace(QLatin1Char(' '), separator);
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TstServerHttp : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase; QtTest runs the slots in declaration order on its store, each
    // relying on what earlier ones left.
    ServerProcess sharedServer;
    std::unique_ptr<HttpClient> sharedHttp;
    // Both devices are registered by registerDevice, the first test, and reused by every later
    // one.
    TestDevice hostDevice = TestDevice::create(QStringLiteral("Host PC"));
    TestDevice viewerDevice = TestDevice::create(QStringLiteral("Viewer PC"));
    // Kept open across the fault rows; faultMatrixRequestsPassWhenSigned closes it.
    std::unique_ptr<SignalingPeer> hostLink;
    // Empty until the fixture is built, and used by prepareFaultFixture to tell whether it already
    // was.
    QString pendingSessionId;

    // The host online with a one-time code and a pending request from the
    // viewer: the state the fault matrix must leave untouched.
    void prepareFaultFixture()
    {
        // Built for the first fault row, then reused by every later row and by
        // faultMatrixRequestsPassWhenSigned.
        if (!pendingSessionId.isEmpty())
            return;
        // The one-time code gives storeEffect a row to read for the one-time-code endpoint.
        QCOMPARE(sharedHttp->post(QStringLiteral("/api/devices/one-time-code"),
                              {{QStringLiteral("public_device_id"), hostDevice.publicId}}, hostDevice).status, 200);
        hostLink = std::make_unique<SignalingPeer>(hostDevice);
        // The host must be online, or the session request gets 409, as sessionRequestFailures
        // shows.
        QVERIFY(hostLink->open(sharedServer.signalingUrl(hostDevice.publicId)));
        const HttpResult request = sharedHttp->post(QStringLiteral("/api/sessions/request"),
                                                {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                                 {QStringLiteral("target"), hostDevice.publicId}},
                                                viewerDevice);
        QCOMPARE(request.status, 200);
        QVERIFY(hostLink->waitFor(QStringLiteral("incoming_request")));
        pendingSessionId = request.json.value(QStringLiteral("session_id")).toString();
    }

    // The endpoint's request, signed as told.
    HttpResult callEndpoint(const QString &endpoint, const Signing &signing)
    {
        // The same bodies serve every fault and the signed pass; only the signing differs.
        // Register sends a renamed registration, so a call that went through would change the
        // stored name.
        const QJsonObject answer{{QStringLiteral("session_id"), pendingSessionId},
                                 {QStringLiteral("host_device_id"), hostDevice.publicId},
                                 {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                 {QStringLiteral("permissions"), permissions(true, true)},
                                 {QStringLiteral("reason"), QStringLiteral("No")}};
        QJsonObject renamed = hostDevice.registration();
        renamed.insert(QStringLiteral("name"), QStringLiteral("Renamed by a forger"));
        const QJsonObject host{{QStringLiteral("public_device_id"), hostDevice.publicId}};
        if (endpoint == QLatin1String("register"))
            return sharedHttp->post(QStringLiteral("/api/devices/register"), renamed, signing);
        if (endpoint == QLatin1String("one-time-code"))
            return sharedHttp->post(QStringLiteral("/api/devices/one-time-code"), host, signing);
        if (endpoint == QLatin1String("heartbeat"))
            return sharedHttp->post(QStringLiteral("/api/devices/heartbeat"), host, signing);
        // The query carries the host's id with %20 in place of its spaces.
        if (endpoint == QLatin1String("history"))
            return sharedHttp->get(QStringLiteral("/api/sessions/history"),
                               QStringLiteral("device_id=") + spacedAs(hostDevice.publicId, QStringLiteral("%20")), signing);
        if (endpoint == QLatin1String("request"))
            return sharedHttp->post(QStringLiteral("/api/sessions/request"),
                                {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                 {QStringLiteral("target"), hostDevice.publicId}},
                                signing);
        if (endpoint == QLatin1String("accept") || endpoint == QLatin1String("reject"))
            return sharedHttp->post(QStringLiteral("/api/sessions/") + endpoint, answer, signing);
        // Any other name, in practice devices/me, reads the signer's devices.
        return sharedHttp->get(QStringLiteral("/api/devices/me"), QString(), signing);
    }

    // What the endpoint would change in the store.
    QVariantList storeEffect(const QString &endpoint)
    {
        // Each query reads the columns the endpoint would write, so an equal result after a
        // refused call shows nothing changed. request, history and devices/me fall to the session
        // count and newest creation time, which a new session would change.
        const QString db = sharedServer.databasePath();
        if (endpoint == QLatin1String("register") || endpoint == QLatin1String("heartbeat"))
            return storeRow(db, QStringLiteral("SELECT name, os, last_seen_at FROM devices WHERE public_id = ?"),
                            {hostDevice.publicId});
        if (endpoint == QLatin1String("one-time-code"))
            return storeRow(db, QStringLiteral("SELECT code, expires_at FROM one_time_codes WHERE device_id = ?"),
                            {hostDevice.publicId});
        if (endpoint == QLatin1String("accept") || endpoint == QLatin1String("reject"))
            return storeRow(db, QStringLiteral("SELECT state, granted_permissions, reason FROM sessions WHERE id = ?"),
                            {pendingSessionId});
        // COUNT always gives one row, so before is never empty for these endpoints.
        return storeRow(db, QStringLiteral("SELECT COUNT(*), MAX(created_at) FROM sessions"));
    }

private Q_SLOTS:
    // login_failure_limit 3 is counted in loginRateLimit; the version, download and google
    // settings are read back in providersAndVersionFromConfig.
    void initTestCase()
    {
        sharedServer.setConfig({{QStringLiteral("latest_version"), QStringLiteral("1.4.2")},
                            {QStringLiteral("download_exe"), QStringLiteral("https://example.test/c.exe")},
                            {QStringLiteral("download_msi"), QStringLiteral("https://example.test/c.msi")},
                            {QStringLiteral("region"), QStringLiteral("EU West")},
                            {QStringLiteral("login_failure_limit"), 3},
                            {QStringLiteral("google"),
                             QJsonObject{{QStringLiteral("enabled"), true},
                                         {QStringLiteral("client_id"), QStringLiteral("abc.apps.example")},
                                         {QStringLiteral("scopes"), QJsonArray{QStringLiteral("openid"),
                                                                               QStringLiteral("email")}}}}});
        QVERIFY2(sharedServer.start(), qPrintable(sharedServer.lastError()));
        sharedHttp = std::make_unique<HttpClient>(sharedServer.baseUrl());
    }

    void registerDevice()
    {
        // Signed by the host itself, with the key it registers.
        HttpResult r = sharedHttp->post(QStringLiteral("/api/devices/register"), hostDevice.registration(), hostDevice);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value(QStringLiteral("public_device_id")).toString(), hostDevice.publicId);
        QVERIFY(sharedHttp->registerDevice(viewerDevice));

        // Name and OS are updated by a new registration with the same key.
        QJsonObject renamed = hostDevice.registration();
        renamed.insert(QStringLiteral("name"), QStringLiteral("Host PC (renamed)"));
        QCOMPARE(sharedHttp->post(QStringLiteral("/api/devices/register"), renamed, hostDevice).status, 200);
        QCOMPARE(storeRow(sharedServer.databasePath(), QStringLiteral("SELECT name FROM devices WHERE public_id = ?"),
                          {hostDevice.publicId}),
                 QVariantList{QStringLiteral("Host PC (renamed)")});
        // Registering the original again restores the name the later tests and store checks
        // expect.
        QCOMPARE(sharedHttp->post(QStringLiteral("/api/devices/register"), hostDevice.registration(), hostDevice).status, 200);
    }

    void registerDeviceFailures_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("status");
        // An id without its spaces, or with hyphens, is expected to be refused.
        QTest::newRow("id without spaces") << "public_device_id" << QJsonValue(QString(hostDevice.publicId).remove(' ')) << 400;
        QTest::newRow("id with hyphens") << "public_device_id" << QJsonValue(QString(hostDevice.publicId).replace(' ', '-')) << 400;
        QTest::newRow("id letters") << "public_device_id" << QJsonValue(QStringLiteral("abc def ghi")) << 400;
        QTest::newRow("id number") << "public_device_id" << QJsonValue(123456789) << 400;
        QTest::newRow("key missing") << "public_key" << QJsonValue() << 400;
        QTest::newRow("key not base64") << "public_key" << QJsonValue(QStringLiteral("***")) << 400;
        // Only the first 40 bytes of the key blob.
        QTest::newRow("key too short") << "public_key" << QJsonValue(QString::fromLatin1(hostDevice.publicKeyBlob.left(40).toBase64())) << 400;
        // The host's id with the viewer's key, still signed by the host.
        QTest::newRow("key of another device") << "public_key" << QJsonValue(viewerDevice.publicKeyBase64()) << 400;
        QTest::newRow("name too long") << "name" << QJsonValue(QString(201, QLatin1Char('n'))) << 400;
    }

    void registerDeviceFailures()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(int, status);
        QJsonObject body = hostDevice.registration();
        // A null value marks the member to drop, as in key missing; any other value replaces it.
        if (value.isUndefined() || value.isNull())
            body.remove(member);
        else
            body.insert(member, value);
        const HttpResult r = sharedHttp->post(QStringLiteral("/api/devices/register"), body, hostDevice);
        QCOMPARE(r.status, status);
        // Every refusal carries an error text.
        QVERIFY(!r.json.value(QStringLiteral("error")).toString().isEmpty());
    }

    void oneTimeCode()
    {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        HttpResult r = sharedHttp->post(QStringLiteral("/api/devices/one-time-code"),
                                    {{QStringLiteral("public_device_id"), hostDevice.publicId}}, hostDevice);
        QCOMPARE(r.status, 200);
        const QString code = r.json.value(QStringLiteral("code")).toString();
        // Two groups of three from A-H, J-N, P-Z and 2-9, which leaves out I, O, 0 and 1; for
        // example ABC-DEF.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-HJ-NP-Z2-9]{3}-[A-HJ-NP-Z2-9]{3}$")).match(code).hasMatch(),
                 qPrintable(code));
        const QString expiresText = r.json.value(QStringLiteral("expires_at")).toString();
        QVERIFY(expiresText.endsWith(QLatin1Char('Z')));
        const QDateTime expires = QDateTime::fromString(expiresText, Qt::ISODateWithMs);
        QVERIFY(expires.isValid());
        // expires_at must fall about 600 s after the request, within 2 s.
        QVERIFY(qAbs(before.secsTo(expires) - 600) <= 2);

        // A new code replaces the old one.
        r = sharedHttp->post(QStringLiteral("/api/devices/one-time-code"),
                         {{QStringLiteral("public_device_id"), hostDevice.publicId}}, hostDevice);
        QCOMPARE(r.status, 200);
        // Two codes in a row may be equal by chance; the old one is only tried when they differ,
        // and as a target it must then be unknown.
        if (r.json.value(QStringLiteral("code")).toString() != code) {
            const HttpResult old = sharedHttp->post(QStringLiteral("/api/sessions/request"),
                                                {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                                 {QStringLiteral("target"), code}},
                                                viewerDevice);
            QCOMPARE(old.status, 404);
        }
    }

    void heartbeat()
    {
        const QVariantList before = storeRow(sharedServer.databasePath(),
                                             QStringLiteral("SELECT last_seen_at FROM devices WHERE public_id = ?"),
                                             {hostDevice.publicId});
        // A short pause so the new last_seen_at differs from the stored one.
        QTest::qWait(5);
        const HttpResult r = sharedHttp->post(QStringLiteral("/api/devices/heartbeat"),
                                          {{QStringLiteral("public_device_id"), hostDevice.publicId}}, hostDevice);
        QCOMPARE(r.status, 200);
        const QVariantList after = storeRow(sharedServer.databasePath(),
                                            QStringLiteral("SELECT last_seen_at FROM devices WHERE public_id = ?"),
                                            {hostDevice.publicId});
        QVERIFY(after != before);
        // The answer's last_seen_at is the stored text itself.
        QCOMPARE(after, QVariantList{r.json.value(QStringLiteral("last_seen_at")).toString()});
    }

    void historyQueryIsSignedAsOnTheWire_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::newRow("%20") << QStringLiteral("%20");
        QTest::newRow("+") << QStringLiteral("+");
        QTest::newRow("hyphen") << QStringLiteral("-");
        QTest::newRow("none") << QString();
    }

    // The kit signs the path and query exactly as it hands them to
    // QNetworkAccessManager, so a 200 proves the server rebuilt the same text.
    void historyQueryIsSignedAsOnTheWire()
    {
        QFETCH(QString, separator);
        // All four spellings must give 200, hyphens and no separator included, though registration
        // refuses such ids.
        const HttpResult r = sharedHttp->get(QStringLiteral("/api/sessions/history"),
                                         QStringLiteral("device_id=") + spacedAs(hostDevice.publicId, separator), hostDevice);
        QCOMPARE(r.status, 200);
        QVERIFY(r.json.value(QStringLiteral("sessions")).isArray());
    }

    void unsignedDevicesMeDisclosesNothing()
    {
        // Unsigned, there is no caller to list for, so the answer is 200 with an empty list rather
        // than an error.
        const HttpResult r = sharedHttp->get(QStringLiteral("/api/devices/me"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value(QStringLiteral("devices")).toArray().size(), 0);
    }

    void sessionRequestFailures()
    {
        // Sends host_device_id and target with the same value; the viewer signs every call.
        auto request = [this](const QString &viewer, const QString &target) {
            return sharedHttp->post(QStringLiteral("/api/sessions/request"),
                                {{QStringLiteral("viewer_device_id"), viewer},
                                 {QStringLiteral("host_device_id"), target},
                                 {QStringLiteral("target"), target},
                                 {QStringLiteral("requested_permissions"), permissions(true, true)}},
                                viewerDevice);
        };
        // An unknown id and an unknown code of the code's shape both give 404.
        QCOMPARE(request(viewerDevice.publicId, QStringLiteral("000 000 000")).status, 404);
        QCOMPARE(request(viewerDevice.publicId, QStringLiteral("ZZZ-ZZZ")).status, 404);
        // An empty target and the viewer itself as target are refused with 400.
        QCOMPARE(request(viewerDevice.publicId, QStringLiteral("")).status, 400);
        QCOMPARE(request(viewerDevice.publicId, viewerDevice.publicId).status, 400);
        // No signaling link for the host is open at this point, so it counts as offline.
        const HttpResult offline = request(viewerDevice.publicId, hostDevice.publicId);
        QCOMPARE(offline.status, 409);
        QCOMPARE(offline.json.value(QStringLiteral("error")).toString(), QStringLiteral("The remote device is offline."));
    }

    void acceptAndRejectFailures()
    {
        SignalingPeer host(hostDevice);
        // The host goes online on a link of its own, closed at the end so later tests start with
        // it offline.
        QVERIFY(host.open(sharedServer.signalingUrl(hostDevice.publicId)));
        const HttpResult request = sharedHttp->post(QStringLiteral("/api/sessions/request"),
                                                {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                                 {QStringLiteral("target"), hostDevice.publicId}},
                                                viewerDevice);
        QCOMPARE(request.status, 200);
        QCOMPARE(request.json.value(QStringLiteral("host_device_id")).toString(), hostDevice.publicId);
        const QString sessionId = request.json.value(QStringLiteral("session_id")).toString();
        // The session id must parse as a UUID.
        QVERIFY(!QUuid::fromString(sessionId).isNull());

        // Always signed by the host; only the ids in the body vary.
        auto answer = [this](const QString &path, const QString &session, const QString &hostId,
                             const QString &viewerId) {
            return sharedHttp->post(path, {{QStringLiteral("session_id"), session},
                                       {QStringLiteral("host_device_id"), hostId},
                                       {QStringLiteral("viewer_device_id"), viewerId},
                                       {QStringLiteral("permissions"), permissions(true, false)},
                                       {QStringLiteral("reason"), QStringLiteral("No thanks")}},
                                hostDevice);
        };
        for (const QString &path : {QStringLiteral("/api/sessions/accept"), QStringLiteral("/api/sessions/reject")}) {
            QCOMPARE(answer(path, QStringLiteral("no-such-session"), hostDevice.publicId, viewerDevice.publicId).status, 404);
            // The host's and viewer's ids swapped, then an unknown viewer id: both give 403, not
            // 404.
            QCOMPARE(answer(path, sessionId, viewerDevice.publicId, hostDevice.publicId).status, 403);
            QCOMPARE(answer(path, sessionId, hostDevice.publicId, QStringLiteral("000 000 000")).status, 403);
        }
        // Rejecting ends the session; the accept and second reject below then get 409.
        QCOMPARE(answer(QStringLiteral("/api/sessions/reject"), sessionId, hostDevice.publicId, viewerDevice.publicId).status, 200);
        // No longer pending.
        QCOMPARE(answer(QStringLiteral("/api/sessions/accept"), sessionId, hostDevice.publicId, viewerDevice.publicId).status, 409);
        QCOMPARE(answer(QStringLiteral("/api/sessions/reject"), sessionId, hostDevice.publicId, viewerDevice.publicId).status, 409);
        host.close();
    }

    void signedEndpointsRefuseFaults_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("status");
        // Eight endpoints times six faults, less devices/me with WrongParty, makes 47 rows.
        const QList<std::pair<const char *, Fault>> faults = {
            {"unsigned", Fault::Unsigned}, {"foreign key", Fault::ForeignKey}, {"other body", Fault::OtherBody},
            {"stale", Fault::Stale}, {"ahead", Fault::Ahead}, {"wrong party", Fault::WrongParty}};
        for (const char *endpoint : {"register", "one-time-code", "heartbeat", "history", "request", "accept",
                                     "reject", "devices/me"}) {
            const bool devicesMe = qstrcmp(endpoint, "devices/me") == 0;
            for (const auto &[name, fault] : faults) {
                // devices/me acts for its caller only; unsigned it just lists nothing.
                if (devicesMe && fault == Fault::WrongParty)
                    continue;
                // For example history, stale gives 401; devices/me, unsigned 200; request, wrong
                // party 403.
                const int status = fault == Fault::WrongParty ? 403 : devicesMe && fault == Fault::Unsigned ? 200 : 401;
                QTest::addRow("%s, %s", endpoint, name) << QString::fromLatin1(endpoint) << fault << status;
            }
        }
    }

    void signedEndpointsRefuseFaults()
    {
        QFETCH(QString, endpoint);
        QFETCH(Fault, fault);
        QFETCH(int, status);
        prepareFaultFixture();
        QVERIFY(!pendingSessionId.isEmpty());
        // The viewer acts for itself in requests and devices/me; the host in
        // the rest. The other one is the wrong party, or lends its key.
        const bool viewerActs = endpoint == QLatin1String("request") || endpoint == QLatin1String("devices/me");
        const TestDevice &party = viewerActs ? viewerDevice : hostDevice;
        const TestDevice &other = viewerActs ? hostDevice : viewerDevice;
        // By default the party signs for itself and each fault changes one thing; ForeignKey signs
        // with the other device's key while naming the party's id.
        Signing signing{&party};
        switch (fault) {
        case Fault::Unsigned: signing.signer = nullptr; break;
        case Fault::ForeignKey: signing = {&other, party.publicId}; break;
        case Fault::OtherBody: signing.signOtherBody = true; break;
        case Fault::Stale: signing.clockOffsetSeconds = -301; break;
        case Fault::Ahead: signing.clockOffsetSeconds = 301; break;
        case Fault::WrongParty: signing.signer = &other; break;
        }

        // A non-empty before means the query found a row, so the comparison below says something.
        const QVariantList before = storeEffect(endpoint);
        QVERIFY(!before.isEmpty());
        const HttpResult r = callEndpoint(endpoint, signing);
        QCOMPARE(r.status, status);
        if (status == 200) {
            QCOMPARE(r.json, (QJsonObject{{QStringLiteral("devices"), QJsonArray()}}));
        } else {
            // A refusal answers with the error member alone.
            QCOMPARE(r.json.keys(), QStringList{QStringLiteral("error")});
            QVERIFY(!r.json.value(QStringLiteral("error")).toString().isEmpty());
        }
        QCOMPARE(storeEffect(endpoint), before);
        // A refused call must not reach the host either: nothing arrives on its link within 20 ms.
        QVERIFY(hostLink->collectFor(20).isEmpty());
    }

    void faultMatrixRequestsPassWhenSigned()
    {
        // The matrix's requests themselves are sound: signed by their party
        // they go through, so its refusals were about the signatures.
        prepareFaultFixture();
        QVERIFY(!pendingSessionId.isEmpty());
        // request makes a new session and leaves the pending one to reject, which then ends it.
        for (const char *endpoint : {"one-time-code", "heartbeat", "history", "devices/me", "request", "reject"}) {
            const QString name = QString::fromLatin1(endpoint);
            const bool viewerActs = name == QLatin1String("request") || name == QLatin1String("devices/me");
            const HttpResult r = callEndpoint(name, Signing{viewerActs ? &viewerDevice : &hostDevice});
            QVERIFY2(r.status == 200, qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(r.body)));
        }
        QCOMPARE(storeRow(sharedServer.databasePath(), QStringLiteral("SELECT state FROM sessions WHERE id = ?"),
                          {pendingSessionId}),
                 QVariantList{QStringLiteral("rejected")});
        // Register renames the host, so it runs last and registerDevice restores the registration
        // after it.
        QCOMPARE(callEndpoint(QStringLiteral("register"), Signing{&hostDevice}).status, 200);
        QVERIFY(sharedHttp->registerDevice(hostDevice));
        // Closing the link leaves the host offline for later tests.
        hostLink.reset();
    }

    void deviceAuthOffServesUnsignedClients()
    {
        // A server of its own, so turning device auth off leaves the shared one as it was.
        ServerProcess server;
        server.setExtraArguments({QStringLiteral("--device-auth"), QStringLiteral("off")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        HttpClient http(server.baseUrl());
        // Unsigned registrations are taken.
        for (const TestDevice *device : {&hostDevice, &viewerDevice})
            QCOMPARE(http.post(QStringLiteral("/api/devices/register"), device->registration()).status, 200);
        SignalingPeer host(hostDevice);
        QVERIFY(host.open(server.signalingUrl(hostDevice.publicId), QString(), SignalingPeer::Registration::KeyOnly));
        const HttpResult request = http.post(QStringLiteral("/api/sessions/request"),
                                             {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                              {QStringLiteral("target"), hostDevice.publicId}});
        QCOMPARE(request.status, 200);
        const QString sessionId = request.json.value(QStringLiteral("session_id")).toString();
        QVERIFY(host.waitFor(QStringLiteral("incoming_request")));
        QCOMPARE(http.post(QStringLiteral("/api/sessions/accept"),
                           {{QStringLiteral("session_id"), sessionId},
                            {QStringLiteral("host_device_id"), hostDevice.publicId},
                            {QStringLiteral("viewer_device_id"), viewerDevice.publicId}}).status, 200);
        // No challenge is sent to clients of the earlier protocol.
        QVERIFY(!host.waitForChallenge(100));
        host.close();
        QVERIFY(server.stop());
    }

    void deviceAuthSettingMustBeKnown_data()
    {
        QTest::addColumn<QJsonObject>("config");
        QTest::addColumn<QStringList>("arguments");
        // A misspelt value, a bool and an unknown argument value must each keep the server from
        // starting.
        QTest::newRow("config typo") << QJsonObject{{QStringLiteral("device_auth"), QStringLiteral("of")}} << QStringList();
        QTest::newRow("config bool") << QJsonObject{{QStringLiteral("device_auth"), false}} << QStringList();
        QTest::newRow("argument") << QJsonObject() << QStringList{QStringLiteral("--device-auth"), QStringLiteral("optional")};
    }

    void deviceAuthSettingMustBeKnown()
    {
        QFETCH(QJsonObject, config);
        QFETCH(QStringList, arguments);
        ServerProcess server;
        server.setConfig(config);
        server.setExtraArguments(arguments);
        QVERIFY(!server.start());
        // Either spelling is accepted: the config key or the argument.
        QVERIFY2(server.lastError().contains(QStringLiteral("device_auth")) || server.lastError().contains(QStringLiteral("device-auth")),
                 qPrintable(server.lastError()));
    }

    void accounts()
    {
        // Sent with two leading spaces; the answer gives the e-mail trimmed, in the case it was
        // sent.
        const QString email = QStringLiteral("Alice@Example.com");
        HttpResult r = sharedHttp->post(QStringLiteral("/api/auth/register"),
                                    {{QStringLiteral("email"), QStringLiteral("  ") + email},
                                     {QStringLiteral("password"), QStringLiteral("correct horse")}});
        QCOMPARE(r.status, 201);
        QCOMPARE(r.json.value(QStringLiteral("email")).toString(), email);
        // 32 bytes in unpadded base64url take 43 characters.
        QCOMPARE(r.json.value(QStringLiteral("token")).toString().size(), 43); // 256 bits, base64url
        QVERIFY(!r.json.value(QStringLiteral("message")).toString().isEmpty());

        // The same address in another case is refused as taken, so e-mails compare without case.
        QCOMPARE(sharedHttp->post(QStringLiteral("/api/auth/register"),
                              {{QStringLiteral("email"), QStringLiteral("alice@example.COM")},
                               {QStringLiteral("password"), QStringLiteral("another one")}}).status, 409);
        QCOMPARE(sharedHttp->post(QStringLiteral("/api/auth/register"),
                              {{QStringLiteral("email"), QStringLiteral("not-an-email")},
                               {QStringLiteral("password"), QStringLiteral("long enough")}}).status, 400);
        QCOMPARE(sharedHttp->post(QStringLiteral("/api/auth/register"),
                              {{QStringLiteral("email"), QStringLiteral("a b@example.com")},
                               {QStringLiteral("password"), QStringLiteral("long enough")}}).status, 400);
        r = sharedHttp->post(QStringLiteral("/api/auth/register"),
                         {{QStringLiteral("email"), QStringLiteral("bob@example.com")},
                          {QStringLiteral("password"), QStringLiteral("1234567")}});
        QCOMPARE(r.status, 400);
        // Seven characters are refused and the error names the 8-character minimum.
        QVERIFY(r.json.value(QStringLiteral("error")).toString().contains(QStringLiteral("8")));

        r = sharedHttp->post(QStringLiteral("/api/auth/login"),
                         {{QStringLiteral("email"), QStringLiteral("alice@example.com")},
                          {QStringLiteral("password"), QStringLiteral("correct horse")}});
        // Login in lower case finds the account and returns the e-mail as registered.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value(QStringLiteral("email")).toString(), email);
        QVERIFY(!r.json.value(QStringLiteral("token")).toString().isEmpty());

        const HttpResult wrongPassword = sharedHttp->post(QStringLiteral("/api/auth/login"),
                                                      {{QStringLiteral("email"), email},
                                                       {QStringLiteral("password"), QStringLiteral("wrong horse")}});
        const HttpResult unknownEmail = sharedHttp->post(QStringLiteral("/api/auth/login"),
                                                     {{QStringLiteral("email"), QStringLiteral("nobody@example.com")},
                                                      {QStringLiteral("password"), QStringLiteral("correct horse")}});
        QCOMPARE(wrongPassword.status, 401);
        QCOMPARE(unknownEmail.status, 401);
        // Wrong password and unknown e-mail get the same error text, so the answer does not tell
        // whether the account exists.
        QCOMPARE(wrongPassword.json.value(QStringLiteral("error")), unknownEmail.json.value(QStringLiteral("error")));
    }

    void loginRateLimit()
    {
        const QString email = QStringLiteral("carol@example.com");
        QCOMPARE(sharedHttp->post(QStringLiteral("/api/auth/register"),
                              {{QStringLiteral("email"), email},
                               {QStringLiteral("password"), QStringLiteral("carol's password")}}).status, 201);
        // Three failures reach the login_failure_limit of 3 set in initTestCase.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sharedHttp->post(QStringLiteral("/api/auth/login"),
                                  {{QStringLiteral("email"), email},
                                   {QStringLiteral("password"), QStringLiteral("guess %1").arg(i)}}).status, 401);
        // Past the limit every attempt for the e-mail waits, the right password too...
        const QJsonObject owner{{QStringLiteral("email"), QStringLiteral("CAROL@example.com")},
                                {QStringLiteral("password"), QStringLiteral("carol's password")}};
        // Limited though the password is right and the e-mail's case differs, so the count is kept
        // per e-mail without case.
        const HttpResult limited = sharedHttp->post(QStringLiteral("/api/auth/login"), owner);
        QCOMPARE(limited.status, 429);
        QVERIFY(limited.json.value(QStringLiteral("error")).toString().contains(QStringLiteral("Too many")));
        const int wait = limited.header("Retry-After").toInt();
        // Retry-After must be 1 or 2 seconds.
        QVERIFY2(wait >= 1 && wait <= 2, limited.header("Retry-After").constData());
        // Another account still logs in meanwhile: the limit is per e-mail.
        QCOMPARE(sharedHttp->post(QStringLiteral("/api/auth/login"),
                              {{QStringLiteral("email"), QStringLiteral("alice@example.com")},
                               {QStringLiteral("password"), QStringLiteral("correct horse")}}).status, 200);
        // ...but only a short while: the owner is not locked out by someone else's guesses.
        QTest::qWait(wait * 1000 + 100);
        // After waiting Retry-After plus 100 ms, the owner's login succeeds.
        QCOMPARE(sharedHttp->post(QStringLiteral("/api/auth/login"), owner).status, 200);
    }

    void loginFailuresPerAddressAreLimited()
    {
        // Guessing across many e-mails from one address stops there.
        ServerProcess server;
        // A server of its own with a limit of 4 failures per address, leaving the shared server's
        // counts untouched.
        server.setConfig({{QStringLiteral("login_address_failure_limit"), 4}});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        HttpClient http(server.baseUrl());
        QList<int> statuses;
        for (int i = 0; i < 5; ++i)
            statuses << http.post(QStringLiteral("/api/auth/login"),
                                  {{QStringLiteral("email"), QStringLiteral("user%1@example.com").arg(i)},
                                   {QStringLiteral("password"), QStringLiteral("guess")}}).status;
        // Each e-mail fails only once, so no per-e-mail limit is reached; the fifth is refused on
        // the address.
        QCOMPARE(statuses, (QList<int>{401, 401, 401, 401, 429}));
        const HttpResult refused = http.post(QStringLiteral("/api/auth/login"),
                                             {{QStringLiteral("email"), QStringLiteral("fresh@example.com")},
                                              {QStringLiteral("password"), QStringLiteral("guess")}});
        // A new e-mail from the same address is refused too, and the error names the address.
        QCOMPARE(refused.status, 429);
        QVERIFY(refused.json.value(QStringLiteral("error")).toString().contains(QStringLiteral("this address")));
    }

    void providersAndVersionFromConfig()
    {
        HttpResult r = sharedHttp->get(QStringLiteral("/api/auth/providers"));
        QCOMPARE(r.status, 200);
        // The google provider comes back as configured in initTestCase.
        const QJsonObject google = r.json.value(QStringLiteral("providers")).toObject().value(QStringLiteral("google")).toObject();
        QCOMPARE(google.value(QStringLiteral("enabled")).toBool(), true);
        QCOMPARE(google.value(QStringLiteral("client_id")).toString(), QStringLiteral("abc.apps.example"));
        QCOMPARE(google.value(QStringLiteral("scopes")).toArray(),
                 (QJsonArray{QStringLiteral("openid"), QStringLiteral("email")}));

        r = sharedHttp->get(QStringLiteral("/api/app/version"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value(QStringLiteral("latest_version")).toString(), QStringLiteral("1.4.2"));
        QCOMPARE(r.json.value(QStringLiteral("download_exe")).toString(), QStringLiteral("https://example.test/c.exe"));
        QCOMPARE(r.json.value(QStringLiteral("download_msi")).toString(), QStringLiteral("https://example.test/c.msi"));
    }

    void protocolErrors()
    {
        // 65537 bytes, one over 64 KiB.
        HttpResult r = sharedHttp->postRaw(QStringLiteral("/api/devices/heartbeat"), QByteArray(64 * 1024 + 1, ' '));
        QCOMPARE(r.status, 413);
        QVERIFY(r.json.contains(QStringLiteral("error")));
        // JSON cut short.
        r = sharedHttp->postRaw(QStringLiteral("/api/devices/heartbeat"), "{\"public_device_id\": ");
        QCOMPARE(r.status, 400);
        QVERIFY(r.json.contains(QStringLiteral("error")));
        // A known path with the wrong method gives 405 and names the allowed one.
        r = sharedHttp->send("GET", QStringLiteral("/api/devices/register"));
        QCOMPARE(r.status, 405);
        QCOMPARE(r.header("Allow"), QByteArray("POST"));
        QCOMPARE(sharedHttp->send("POST", QStringLiteral("/api/app/version")).status, 405);
        QCOMPARE(sharedHttp->send("DELETE", QStringLiteral("/api/sessions/history")).status, 405);
        r = sharedHttp->get(QStringLiteral("/api/unknown"));
        QCOMPARE(r.status, 404);
        QVERIFY(r.json.contains(QStringLiteral("error")));
        // A path below a known one is not matched by prefix.
        QCOMPARE(sharedHttp->get(QStringLiteral("/api/devices/me/extra")).status, 404);
        // A plain GET of the signaling path, without an upgrade, gets 426.
        QCOMPARE(sharedHttp->get(QStringLiteral("/ws/signaling")).status, 426);
    }

    void cleanupTestCase()
    {
        // Stopped first so that the whole log is read.
        QVERIFY(sharedServer.stop());
        const QByteArray log = sharedServer.output();
        // Secrets never reach the log.
        QVERIFY(!log.contains("correct horse"));
        QVERIFY(!log.contains("carol's password"));
    }
};

QTEST_GUILESS_MAIN(TstServerHttp)
#include "tst_server_http.moc"
