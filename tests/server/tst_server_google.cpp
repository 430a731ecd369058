// Google ID tokens as bearer tokens of signaling links, against the real
// server and a key set served on loopback: which tokens give the link their
// account, how often the keys are fetched, and which key set answers are not
// taken.
#include "recordinghttpserver.h"
#include "serverprocess.h"
#include "servertestkit.h"
#include "testidtokenissuer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QTest>

using namespace mirel::servertest;
using mirel::testsupport::RecordingHttpServer;
using mirel::testsupport::ServerProcess;

namespace {

// The client id the server is configured with, and the aud and azp of every default token.
const QString kClientId = QStringLiteral("test-client.apps.example");
// The e-mail a token carries; the host is shown it as the requester only when the token is
// accepted.
const QString kEmail = QStringLiteral("helper@example.com");
const QString kKeysPath = QStringLiteral("/certs");

// The key set document: the members of extra plus keys, which replaces any keys member extra had.
QByteArray keySet(const QJsonArray &keys, const QJsonObject &extra = {})
{
    QJsonObject set = extra;
    set.insert(QStringLiteral("keys"), keys);
    return QJsonDocument(set).toJson(QJsonDocument::Compact);
}

QJsonObject header(const QString &alg, const QString &kid)
{
    return {{QStringLiteral("alg"), alg}, {QStringLiteral("kid"), kid}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
}

// Claims of a token Google would issue for this server, with changes.
QJsonObject claims(const QJsonObject &changes = {})
{
    // The defaults make a token valid now, issued 10 s ago and expiring in an hour. Each change
    // replaces or adds one claim, so changing exp to now - 30 keeps iat at now - 10.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                       {QStringLiteral("aud"), kClientId},
                       {QStringLiteral("azp"), kClientId},
                       {QStringLiteral("sub"), QStringLiteral("110169484474386276334")},
                       {QStringLiteral("email"), kEmail},
                       {QStringLiteral("email_verified"), true},
                       {QStringLiteral("iat"), now - 10},
                       {QStringLiteral("exp"), now + 3600}};
    for (auto change = changes.begin(); change != changes.end(); ++change)
        claims.insert(change.key(), change.value());
    return claims;
}

// The part of a token that must never reach the log: its signature, or all
// of it when it has none.
QByteArray secretPart(const QByteArray &token)
{
    // Text after the last dot; with no dot lastIndexOf gives -1 and mid(0) is the whole token. A
    // last part under 16 characters, such as the empty one after an alg none token's final dot,
    // gives the whole token instead.
    const QByteArray last = token.mid(token.lastIndexOf('.') + 1);
    return last.size() >= 16 ? last : token;
}

// Lines that are not JSON give an empty object and are skipped; the reasons come out in log order.
QStringList refusalReasons(const QByteArray &output)
{
    QStringList reasons;
    for (const QByteArray &line : output.split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("message")).toString() == QLatin1String("Google ID token refused."))
            reasons << entry.value(QStringLiteral("fields")).toObject().value(QStringLiteral("reason")).toString();
    }
    return reasons;
}

// The real server with Google sign-in whose keys a loopback server serves,
// and a host online to receive session requests.
struct GoogleServer {
    RecordingHttpServer keys;
    ServerProcess server;
    std::unique_ptr<HttpClient> http;
    TestDevice hostDevice = TestDevice::create(QStringLiteral("Front Desk"));
    std::unique_ptr<SignalingPeer> host;

    // The keys server answers with the given status and body and a one-hour max-age, and the
    // server's jwks_url points at it. Returns false if the server does not start, the host does
    // not register or its link does not open.
    bool start(const QByteArray &keysAnswer, int status = 200)
    {
        keys.answer(kKeysPath, status, keysAnswer, {{"Cache-Control", "public, max-age=3600"}});
        server.setConfig({{QStringLiteral("google"),
                           QJsonObject{{QStringLiteral("enabled"), true},
                                       {QStringLiteral("client_id"), kClientId},
                                       {QStringLiteral("jwks_url"), keys.baseUrl() + kKeysPath}}}});
        if (!server.start()) {
            qWarning() << server.lastError();
            return false;
        }
        http = std::make_unique<HttpClient>(server.baseUrl());
        host = std::make_unique<SignalingPeer>(hostDevice);
        return http->registerDevice(hostDevice) && host->open(server.signalingUrl(hostDevice.publicId));
    }

    TestDevice newViewer()
    {
        const TestDevice viewer = TestDevice::create(QStringLiteral("Viewer Laptop"));
        // A failed registration is only warned about; the test then fails on the requester name.
        if (!http->registerDevice(viewer))
            qWarning() << "viewer registration failed";
        return viewer;
    }

    // What the host is shown as the requester when this viewer asks for a
    // session; once it returns, everything the server logged before is read.
    QString requesterName(const TestDevice &viewer)
    {
        const HttpResult request = http->post(QStringLiteral("/api/sessions/request"),
                                              {{QStringLiteral("viewer_device_id"), viewer.publicId},
                                               {QStringLiteral("target"), hostDevice.publicId}},
                                              viewer);
        const auto incoming = host->waitFor(QStringLiteral("incoming_request"));
        // Failures come back as text naming the status, which never equals a device name or the
        // e-mail.
        if (request.status != 200 || !incoming)
            return QStringLiteral("no request (%1)").arg(request.status);
        const QByteArray sessionId = incoming->payload.value(QStringLiteral("session_id")).toString().toLatin1();
        // Waits up to 5 s for the session id to reach the output, so log lines written before it,
        // such as a token refusal, are there when the caller reads output().
        QDeadlineTimer logged(5000);
        while (!server.output().contains(sessionId) && !logged.hasExpired())
            spin(20);
        return incoming->payload.value(QStringLiteral("requester_name")).toString();
    }
};

} // namespace

class TstServerGoogle : public QObject
{
    Q_OBJECT

private:
    // Its public key is the only one in the shared server's key set.
    TestIdTokenIssuer issuer{QStringLiteral("key-2026-a")};
    // Another key under the same id: what a forger holds.
    TestIdTokenIssuer forger{QStringLiteral("key-2026-a")};
    GoogleServer google;

    // Signed anew on each call, so iat and exp are always current.
    QByteArray goodToken() const { return issuer.sign(header(QStringLiteral("RS256"), issuer.keyId()), claims()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(google.start(keySet({issuer.jwk()}))); }

    void tokens_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::addColumn<bool>("upgraded");   // whether the link opens at all

        const QJsonObject rs256 = header(QStringLiteral("RS256"), issuer.keyId());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // An HS256 token whose MAC is keyed with the issuer's public key PEM; the row expects a
        // refusal on the algorithm whatever the MAC.
        const QByteArray hs256Input =
            TestIdTokenIssuer::signingInput(header(QStringLiteral("HS256"), issuer.keyId()), claims());
        const QByteArray hs256Mac =
            QMessageAuthenticationCode::hash(hs256Input, issuer.publicKeyPem(), QCryptographicHash::Sha256);

        QTest::newRow("good") << goodToken() << QString() << true;
        QTest::newRow("good, issuer without scheme")
            << issuer.sign(rs256, claims({{QStringLiteral("iss"), QStringLiteral("accounts.google.com")}})) << QString() << true;
        QTest::newRow("wrong audience")
            << issuer.sign(rs256, claims({{QStringLiteral("aud"), QStringLiteral("other.apps.example")}}))
            << QStringLiteral("audience") << true;
        // A list holding only the client id is still refused: the rows expect aud to be the client
        // id itself.
        QTest::newRow("audience list holding the client id")
            << issuer.sign(rs256, claims({{QStringLiteral("aud"), QJsonArray{kClientId}}})) << QStringLiteral("audience") << true;
        QTest::newRow("expired")
            << issuer.sign(rs256, claims({{QStringLiteral("iat"), now - 7200}, {QStringLiteral("exp"), now - 3600}}))
            << QStringLiteral("expired") << true;
        // 30 s past exp is accepted, while the expired row, an hour past, is refused.
        QTest::newRow("expired 30 s ago, within the clock skew")
            << issuer.sign(rs256, claims({{QStringLiteral("exp"), now - 30}})) << QString() << true;
        QTest::newRow("issued an hour ahead")
            << issuer.sign(rs256, claims({{QStringLiteral("iat"), now + 3600}, {QStringLiteral("exp"), now + 7200}}))
            << QStringLiteral("issued ahead") << true;
        QTest::newRow("wrong issuer")
            << issuer.sign(rs256, claims({{QStringLiteral("iss"), QStringLiteral("https://accounts.example.com")}}))
            << QStringLiteral("issuer") << true;
        QTest::newRow("e-mail not verified")
            << issuer.sign(rs256, claims({{QStringLiteral("email_verified"), false}})) << QStringLiteral("email") << true;
        QTest::newRow("signed by another key") << forger.sign(rs256, claims()) << QStringLiteral("signature") << true;
        // The signing input followed by a final dot and an empty signature.
        QTest::newRow("alg none")
            << TestIdTokenIssuer::signingInput(header(QStringLiteral("none"), issuer.keyId()), claims()) + '.'
            << QStringLiteral("algorithm") << true;
        QTest::newRow("HS256 keyed with the public key")
            << hs256Input + '.' + TestIdTokenIssuer::base64Url(hs256Mac) << QStringLiteral("algorithm") << true;
        QTest::newRow("unknown key id")
            << issuer.sign(header(QStringLiteral("RS256"), QStringLiteral("key-1999-z")), claims())
            << QStringLiteral("unknown key") << true;
        // Qt's WebSocket handshake takes no header line over 8 KiB, so such
        // a token never reaches the check of its own size.
        QTest::newRow("over 8 KiB")
            << issuer.sign(rs256, claims({{QStringLiteral("picture"), QString(6000, QLatin1Char('p'))}}))
            << QStringLiteral("too large") << false;
        QTest::newRow("garbage") << QByteArray("not-a-token") << QStringLiteral("malformed") << true;
    }

    // The viewer's link carries the token; the host sees the token's e-mail
    // only for a token that passes every check.
    void tokens()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, refusal);
        QFETCH(bool, upgraded);
        const TestDevice viewerDevice = google.newViewer();
        // Refusals already in the shared server's log are counted so that only this row's are
        // compared.
        const int refusedBefore = int(refusalReasons(google.server.output()).size());

        SignalingPeer viewer(viewerDevice);
        const bool opened = viewer.open(google.server.signalingUrl(viewerDevice.publicId), QString::fromLatin1(token));
        // A false upgraded means the handshake itself fails, so there is no requester to check.
        QCOMPARE(opened, upgraded);
        if (upgraded) {
            // A refused token still opens the link but brings no account, and the host is shown
            // the device's name instead.
            QCOMPARE(google.requesterName(viewerDevice), refusal.isEmpty() ? kEmail : viewerDevice.name);
            const QStringList reasons = refusalReasons(google.server.output()).mid(refusedBefore);
            QCOMPARE(reasons, refusal.isEmpty() ? QStringList() : QStringList{refusal});
        }
        // Checked for every row, the accepted ones too.
        QVERIFY(!google.server.output().contains(secretPart(token)));
        viewer.close();
    }

    // Links that arrive while the keys are being fetched wait for that one
    // fetch; later links use the cached keys, and an unknown key id does not
    // make the server fetch again within the minute.
    void keysFetchedOnceForManyLinks()
    {
        // A server and keys server of its own, so the fetch count starts at zero.
        GoogleServer fresh;
        // The keys request is held unanswered until releaseHeld, so all three links arrive during
        // one fetch.
        fresh.keys.holdAnswers(kKeysPath);
        QVERIFY(fresh.start(keySet({issuer.jwk()})));
        std::vector<TestDevice> devices;
        std::vector<std::unique_ptr<SignalingPeer>> viewers;
        for (int i = 0; i < 3; ++i) {
            devices.push_back(fresh.newViewer());
            viewers.push_back(std::make_unique<SignalingPeer>(devices.back()));
            // Registration::None opens without registering; each link registers below, after the
            // keys are released.
            QVERIFY(viewers.back()->open(fresh.server.signalingUrl(devices.back().publicId),
                                         QString::fromLatin1(goodToken()), SignalingPeer::Registration::None));
        }
        // Three links are waiting, yet exactly one fetch has been made.
        QTRY_COMPARE(fresh.keys.requestsTo(kKeysPath).size(), 1);
        fresh.keys.releaseHeld();
        for (size_t i = 0; i < viewers.size(); ++i) {
            // Each link gets a challenge nonce and registers with it.
            const auto nonce = viewers[i]->waitForChallenge();
            QVERIFY(nonce);
            viewers[i]->sendRegister(devices[i].publicId, &devices[i], *nonce);
        }
        spin(100); // the server answers nothing on success
        for (const TestDevice &device : devices)
            QCOMPARE(fresh.requesterName(device), kEmail);

        const TestDevice later = fresh.newViewer();
        SignalingPeer laterLink(later);
        QVERIFY(laterLink.open(fresh.server.signalingUrl(later.publicId), QString::fromLatin1(goodToken())));
        QCOMPARE(fresh.requesterName(later), kEmail);
        // key-2027-b is not in the cached set, so the token is refused; the count below staying at
        // 1 shows no fetch was made for it.
        const TestDevice unknownKey = fresh.newViewer();
        SignalingPeer unknownKeyLink(unknownKey);
        QVERIFY(unknownKeyLink.open(fresh.server.signalingUrl(unknownKey.publicId),
                                    QString::fromLatin1(issuer.sign(header(QStringLiteral("RS256"),
                                                                           QStringLiteral("key-2027-b")),
                                                                    claims()))));
        QCOMPARE(fresh.requesterName(unknownKey), unknownKey.name);
        QCOMPARE(fresh.keys.requestsTo(kKeysPath).size(), 1);
    }

    void keysAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");

        const QJsonObject ecKey{{QStringLiteral("kty"), QStringLiteral("EC")},
                                {QStringLiteral("kid"), QStringLiteral("ec-key")},
                                {QStringLiteral("crv"), QStringLiteral("P-256")}};
        QJsonObject withExtras = issuer.jwk();
        withExtras.insert(QStringLiteral("x5t"), QStringLiteral("unknown-to-the-server"));
        // 32 spare copies plus the issuer's key make 33; the good key is in the set, so a refusal
        // is of the whole answer.
        QJsonArray tooMany;
        for (int i = 0; i < 32; ++i) {
            QJsonObject copy = issuer.jwk();
            copy.insert(QStringLiteral("kid"), QStringLiteral("spare-%1").arg(i));
            tooMany << copy;
        }
        tooMany << issuer.jwk();
        // A 1024-bit key under the same id as the issuer's.
        const TestIdTokenIssuer weak(issuer.keyId(), 1024);

        // An EC key without coordinates and an unknown x5t member are passed over while the RSA
        // key is still used.
        QTest::newRow("other kinds and unknown members passed over")
            << keySet({ecKey, withExtras}, {{QStringLiteral("note"), QStringLiteral("ignored")}}) << 200 << true;
        QTest::newRow("over 64 KiB")
            << keySet({issuer.jwk()}, {{QStringLiteral("padding"), QString(64 * 1024, QLatin1Char('x'))}}) << 200
            << false;
        QTest::newRow("33 keys") << keySet(tooMany) << 200 << false;
        QTest::newRow("1024-bit key") << keySet({weak.jwk()}) << 200 << false;
        // A good key set with status 500 is still not taken.
        QTest::newRow("server error") << keySet({issuer.jwk()}) << 500 << false;
        QTest::newRow("not JSON") << QByteArray("<html>keys</html>") << 200 << false;
    }

    // A key set answer outside the limits gives no keys, so even a good
    // token is taken as none.
    void keysAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(bool, accepted);
        // Each row starts its own servers, so the keys come from this row's answer alone.
        GoogleServer fresh;
        QVERIFY(fresh.start(answer, status));
        const TestDevice viewerDevice = fresh.newViewer();
        SignalingPeer viewer(viewerDevice);
        QVERIFY(viewer.open(fresh.server.signalingUrl(viewerDevice.publicId), QString::fromLatin1(goodToken())));
        QCOMPARE(fresh.requesterName(viewerDevice), accepted ? kEmail : viewerDevice.name);
        // Accepted rows log no refusal; the others log exactly one, keys unavailable.
        QCOMPARE(refusalReasons(fresh.server.output()),
                 accepted ? QStringList() : QStringList{QStringLiteral("keys unavailable")});
    }
};

QTEST_GUILESS_MAIN(TstServerGoogle)
#include "tst_server_google.moc"
