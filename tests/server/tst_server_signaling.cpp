// Whole sessions between simulated devices over the real server: requests by
// ID and by code, relay in order, relay refusals, replaced links, the grace
// rule.
#include "serverprocess.h"
#include "servertestkit.h"

#include <QJsonArray>
#include <QTest>

using namespace mirel::servertest;
using mirel::testsupport::ServerProcess;

namespace {

// Builds the payload of the host's frame number `sequence`. Frame 0 is "full" and the others are
// "patch", placed 48 pixels apart. The image is 300 copies of one letter, cycling through 26
// letters, so frames in a run differ. For example, sequence 3 gives patch_x 144 and the base64 of
// 300 'd' bytes. Rebuilding the payload from the same sequence gives an exact object to compare a
// relayed frame against.
QJsonObject framePayload(const QString &sessionId, int sequence)
{
    return {{QStringLiteral("session_id"), sessionId},
            {QStringLiteral("image_format"), QStringLiteral("JPG")},
            {QStringLiteral("frame_kind"), sequence == 0 ? QStringLiteral("full") : QStringLiteral("patch")},
            {QStringLiteral("frame_width"), 1366},
            {QStringLiteral("frame_height"), 768},
            {QStringLiteral("width"), 48},
            {QStringLiteral("height"), 48},
            {QStringLiteral("patch_x"), 48 * sequence},
            {QStringLiteral("patch_y"), 0},
            {QStringLiteral("image_base64"), QString::fromLatin1(QByteArray(300, char('a' + sequence % 26)).toBase64())}};
}

// Builds a mouse_move payload whose x is sequence / 100.0, so input 50 has x 0.5. Each sequence
// gives a distinct payload, which lets the receiver see both order and content.
QJsonObject inputPayload(const QString &sessionId, int sequence)
{
    return {{QStringLiteral("session_id"), sessionId},
            {QStringLiteral("event"), QJsonObject{{QStringLiteral("type"), QStringLiteral("mouse_move")},
                                                  {QStringLiteral("x"), sequence / 100.0},
                                                  {QStringLiteral("y"), 0.5}}}};
}

} // namespace

// One server process and three registered devices serve every slot. Qt Test runs initTestCase
// first, then the slots in declaration order, then cleanupTestCase. Each session slot opens its
// own links and ends its session before it returns.
class TstServerSignaling : public QObject
{
    Q_OBJECT

private:
    // Started in initTestCase with the region config and the grace argument, and stopped in
    // cleanupTestCase, where its captured output is also searched.
    ServerProcess server;
    // Created only after the server has started, because it needs the server's base URL.
    std::unique_ptr<HttpClient> http;
    // The name holds an apostrophe and double quotes, and history must return it unchanged as
    // host_device_name.
    TestDevice hostDevice = TestDevice::create(QStringLiteral("Host's \"Desk\" PC"));
    TestDevice viewerDevice = TestDevice::create(QStringLiteral("Support Laptop"));
    // Registered but never part of a session; relayRefusals uses it as a third device that names a
    // session it does not belong to.
    TestDevice strangerDevice = TestDevice::create(QStringLiteral("Stranger"));

    // Each device opens its signaling link on an endpoint built from its own public ID.
    QUrl url(const TestDevice &device) const { return server.signalingUrl(device.publicId); }

private Q_SLOTS:
    // The region set here must reappear in incoming_request. The grace value of 0.6 is what later
    // waits are sized against: a 200 ms drop stays under it, while 800 and 900 ms waits pass it.
    void initTestCase()
    {
        server.setConfig({{QStringLiteral("region"), QStringLiteral("EU West")}});
        server.setExtraArguments({QStringLiteral("--session-grace"), QStringLiteral("0.6")});
        // The server's last error is printed if it fails to start; a failed initTestCase skips
        // every other slot.
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        http = std::make_unique<HttpClient>(server.baseUrl());
        // All three devices must be registered before any link opens, because every link and HTTP
        // call is made as one of them.
        QVERIFY(http->registerDevice(hostDevice));
        QVERIFY(http->registerDevice(viewerDevice));
        QVERIFY(http->registerDevice(strangerDevice));
    }

    void wholeSessionById()
    {
        SignalingPeer host(hostDevice), viewer(viewerDevice);
        QVERIFY(host.open(url(hostDevice)));
        QVERIFY(viewer.open(url(viewerDevice)));
        // The host sends a heartbeat carrying its public ID before any request names it.
        host.send(QStringLiteral("heartbeat"), {{QStringLiteral("public_device_id"), hostDevice.publicId}});

        // The viewer types the ID with hyphens instead of spaces.
        const QString typed = QString(hostDevice.publicId).replace(' ', '-');
        // Both host_device_id and target carry the hyphenated form. The reply must still name the
        // host by its spaced ID, and the clipboard flag is sent as the string "yes" rather than a
        // boolean.
        HttpResult request = http->post(QStringLiteral("/api/sessions/request"),
                                          {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                           {QStringLiteral("host_device_id"), typed},
                                           {QStringLiteral("target"), typed},
                                           {QStringLiteral("requested_permissions"),
                                            QJsonObject{{QStringLiteral("control_input"), true},
                                                        {QStringLiteral("clipboard"), QStringLiteral("yes")}}}},
                                          viewerDevice);
        QCOMPARE(request.status, 200);
        // Every later payload, relay and history check is keyed by this ID.
        const QString sessionId = request.json.value(QStringLiteral("session_id")).toString();
        QCOMPARE(request.json.value(QStringLiteral("host_device_id")).toString(), hostDevice.publicId);

        const auto incoming = host.waitFor(QStringLiteral("incoming_request"));
        QVERIFY(incoming);
        const QJsonObject p = incoming->payload;
        QCOMPARE(p.value(QStringLiteral("session_id")).toString(), sessionId);
        QCOMPARE(p.value(QStringLiteral("viewer_device_id")).toString(), viewerDevice.publicId);
        // With no account behind the viewer's link, requester_name and requester_device both fall
        // back to the device name; sessionByCodeWithAccount shows the account case.
        QCOMPARE(p.value(QStringLiteral("requester_name")).toString(), viewerDevice.name);
        QCOMPARE(p.value(QStringLiteral("requester_device")).toString(), viewerDevice.name);
        // Comes from the region config given in initTestCase.
        QCOMPARE(p.value(QStringLiteral("region")).toString(), QStringLiteral("EU West"));
        QCOMPARE(p.value(QStringLiteral("session_type")).toString(), QStringLiteral("remote_control"));
        // The host is handed a normalised permission object equal to permissions(true, true), not
        // the raw object the viewer sent.
        QCOMPARE(p.value(QStringLiteral("requested_permissions")).toObject(), permissions(true, true));

        // Frames before the host's acceptance are not relayed.
        host.send(QStringLiteral("screen_frame"), framePayload(sessionId, 0));
        // Nothing arriving within a 150 ms window counts as "not relayed".
        QVERIFY(viewer.collectFor(150).isEmpty());

        // The host grants five flags here, and the viewer must receive exactly this object in
        // accept_request.
        const QJsonObject granted = permissions(true, true, true, false, false);
        const HttpResult accept = http->post(QStringLiteral("/api/sessions/accept"),
                                               {{QStringLiteral("session_id"), sessionId},
                                                {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                                {QStringLiteral("host_device_id"), hostDevice.publicId},
                                                {QStringLiteral("permissions"), granted}},
                                               hostDevice);
        QCOMPARE(accept.status, 200);
        // The acceptance is an HTTP call by the host, but the viewer learns of it only as a
        // message on its signaling link.
        const auto accepted = viewer.waitFor(QStringLiteral("accept_request"));
        QVERIFY(accepted);
        QCOMPARE(accepted->payload.value(QStringLiteral("session_id")).toString(), sessionId);
        QCOMPARE(accepted->payload.value(QStringLiteral("permissions")).toObject(), granted);
        // host_device carries the public ID, not the device name.
        QCOMPARE(accepted->payload.value(QStringLiteral("host_device")).toString(), hostDevice.publicId);

        // Quality mode and input: viewer to host, in order, payloads unchanged.
        const QJsonObject quality{{QStringLiteral("session_id"), sessionId},
                                  {QStringLiteral("quality_mode"), QStringLiteral("FULL HD")}};
        // All 81 messages are sent in both directions before anything is read, so both relays
        // carry traffic at the same time.
        viewer.send(QStringLiteral("quality_mode_update"), quality);
        for (int i = 0; i < 50; ++i)
            viewer.send(QStringLiteral("input_event"), inputPayload(sessionId, i));
        // Frames: host to viewer, in order.
        for (int i = 0; i < 30; ++i)
            host.send(QStringLiteral("screen_frame"), framePayload(sessionId, i));

        const auto qualityMessage = host.waitFor(QStringLiteral("quality_mode_update"));
        QVERIFY(qualityMessage);
        QCOMPARE(qualityMessage->payload, quality);
        // Each input is compared against the payload rebuilt from its index. A reordered or
        // altered event fails, and the failure reports the index.
        for (int i = 0; i < 50; ++i) {
            const auto event = host.waitFor(QStringLiteral("input_event"));
            QVERIFY2(event, qPrintable(QString::number(i)));
            QCOMPARE(event->payload, inputPayload(sessionId, i));
        }
        // Frame 0 must arrive as "full" and the rest as "patch", each with its 400-character image
        // intact.
        for (int i = 0; i < 30; ++i) {
            const auto frame = viewer.waitFor(QStringLiteral("screen_frame"));
            QVERIFY2(frame, qPrintable(QString::number(i)));
            QCOMPARE(frame->payload, framePayload(sessionId, i));
        }

        // The host pauses control; the viewer learns it; and back.
        const QJsonObject paused{{QStringLiteral("session_id"), sessionId},
                                 {QStringLiteral("permissions"), permissions(true, false, true)}};
        // Control is paused with permissions(true, false, true). Unlike frames and input,
        // permission_update is relayed from either side.
        host.send(QStringLiteral("permission_update"), paused);
        const auto update = viewer.waitFor(QStringLiteral("permission_update"));
        QVERIFY(update);
        QCOMPARE(update->payload, paused);
        viewer.send(QStringLiteral("permission_update"), paused);
        QVERIFY(host.waitFor(QStringLiteral("permission_update")));

        // The viewer ends the session; the host is told; nothing is relayed after.
        const QJsonObject ended{{QStringLiteral("session_id"), sessionId},
                                {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                {QStringLiteral("host_device_id"), hostDevice.publicId}};
        // All three members of session_ended must reach the host unchanged.
        viewer.send(QStringLiteral("session_ended"), ended);
        const auto endedMessage = host.waitFor(QStringLiteral("session_ended"));
        QVERIFY(endedMessage);
        QCOMPARE(endedMessage->payload, ended);
        // The same kind of frame that was relayed before must now produce nothing within 150 ms.
        host.send(QStringLiteral("screen_frame"), framePayload(sessionId, 1));
        QVERIFY(viewer.collectFor(150).isEmpty());

        // History of both sides, newest first, with the members the client reads.
        for (const TestDevice *device : {&hostDevice, &viewerDevice}) {
            // The space in the ID is sent percent-encoded here; sessionByCodeWithAccount removes
            // it instead, so both query forms are exercised.
            const HttpResult history = http->get(QStringLiteral("/api/sessions/history"),
                                                   QStringLiteral("device_id=") + QString(device->publicId).replace(' ', "%20"),
                                                   *device);
            QCOMPARE(history.status, 200);
            const QJsonArray sessions = history.json.value(QStringLiteral("sessions")).toArray();
            QVERIFY(!sessions.isEmpty());
            // History lists sessions newest first, so the first entry is the session just ended.
            const QJsonObject newest = sessions.first().toObject();
            QCOMPARE(newest.value(QStringLiteral("session_id")).toString(), sessionId);
            QCOMPARE(newest.value(QStringLiteral("host_device_id")).toString(), hostDevice.publicId);
            QCOMPARE(newest.value(QStringLiteral("viewer_device_id")).toString(), viewerDevice.publicId);
            // The viewer's link was opened without an account token, so viewer_user_id is empty.
            QCOMPARE(newest.value(QStringLiteral("viewer_user_id")).toString(), QString());
            QCOMPARE(newest.value(QStringLiteral("host_device_name")).toString(), hostDevice.name);
            QCOMPARE(newest.value(QStringLiteral("viewer_device_name")).toString(), viewerDevice.name);
            QCOMPARE(newest.value(QStringLiteral("state")).toString(), QStringLiteral("ended"));
        }
        host.close();
        viewer.close();
    }

    // The parties' signed session keys travel with the request and the
    // acceptance, each beside the registered device key it must be checked
    // against; only the offer's own members go on, and a malformed offer is
    // refused before anyone is asked.
    void keyOffersTravelWithTheDeviceKeys()
    {
        SignalingPeer host(hostDevice), viewer(viewerDevice);
        QVERIFY(host.open(url(hostDevice)));
        QVERIFY(viewer.open(url(viewerDevice)));
        // The host's incoming_request must carry exactly this object, so any member the server
        // adds or drops fails the comparison.
        const QJsonObject offer{{QStringLiteral("version"), 1},
                                {QStringLiteral("key"), QStringLiteral("BFqD/w==")},
                                {QStringLiteral("signature"), QStringLiteral("c2lnbmVk")},
                                {QStringLiteral("target"), hostDevice.publicId}};
        // The extra note must be stripped before relaying, leaving only the offer's own members.
        QJsonObject sent = offer;
        sent.insert(QStringLiteral("note"), QStringLiteral("not part of the form"));
        const QJsonObject requestBody{{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                      {QStringLiteral("target"), hostDevice.publicId},
                                      {QStringLiteral("requested_permissions"), permissions(true, true)}};

        // Four refusals: a string instead of an object, an unsupported version, a missing
        // signature, and a 129-character key.
        const QList<QJsonValue> malformed{QStringLiteral("text"),
                                          QJsonObject{{QStringLiteral("version"), 2},
                                                      {QStringLiteral("key"), QStringLiteral("k")},
                                                      {QStringLiteral("signature"), QStringLiteral("s")}},
                                          QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("key"), QStringLiteral("k")}},
                                          QJsonObject{{QStringLiteral("version"), 1},
                                                      {QStringLiteral("key"), QString(129, u'A')},
                                                      {QStringLiteral("signature"), QStringLiteral("s")}}};
        // Starting from a fresh copy of the body means each malformed value is tested on its own.
        for (const QJsonValue &bad : malformed) {
            QJsonObject body = requestBody;
            body.insert(QStringLiteral("e2e"), bad);
            QCOMPARE(http->post(QStringLiteral("/api/sessions/request"), body, viewerDevice).status, 400);
        }
        // The host hears nothing for 150 ms, so a refused offer never becomes an incoming_request.
        QVERIFY(host.collectFor(150).isEmpty());

        QJsonObject body = requestBody;
        body.insert(QStringLiteral("e2e"), sent);
        const HttpResult request = http->post(QStringLiteral("/api/sessions/request"), body, viewerDevice);
        QCOMPARE(request.status, 200);
        const QString sessionId = request.json.value(QStringLiteral("session_id")).toString();
        const auto incoming = host.waitFor(QStringLiteral("incoming_request"));
        QVERIFY(incoming);
        QCOMPARE(incoming->payload.value(QStringLiteral("e2e")).toObject(), offer);
        // The viewer's registered device key comes beside the offer, so the host can check the
        // offer's signature against it.
        QCOMPARE(incoming->payload.value(QStringLiteral("viewer_public_key")).toString(), viewerDevice.publicKeyBase64());

        // The host's offer has no target, and the viewer receives it together with the host's
        // registered key.
        QJsonObject hostOffer = offer;
        hostOffer.remove(QStringLiteral("target"));
        const HttpResult accept = http->post(QStringLiteral("/api/sessions/accept"),
                                             {{QStringLiteral("session_id"), sessionId},
                                              {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                              {QStringLiteral("host_device_id"), hostDevice.publicId},
                                              {QStringLiteral("permissions"), permissions(true, false)},
                                              {QStringLiteral("e2e"), hostOffer}},
                                             hostDevice);
        QCOMPARE(accept.status, 200);
        const auto accepted = viewer.waitFor(QStringLiteral("accept_request"));
        QVERIFY(accepted);
        QCOMPARE(accepted->payload.value(QStringLiteral("e2e")).toObject(), hostOffer);
        QCOMPARE(accepted->payload.value(QStringLiteral("host_public_key")).toString(), hostDevice.publicKeyBase64());

        // A sealed private message is relayed as it is.
        const QJsonObject sealed{{QStringLiteral("session_id"), sessionId}, {QStringLiteral("sealed"), QStringLiteral("AAAA")}};
        // A payload with only session_id and a sealed blob, and no image members, is still relayed
        // unchanged as a frame.
        host.send(QStringLiteral("screen_frame"), sealed);
        const auto frame = viewer.waitFor(QStringLiteral("screen_frame"));
        QVERIFY(frame);
        QCOMPARE(frame->payload, sealed);
        viewer.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), sessionId},
                                                      {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                                      {QStringLiteral("host_device_id"), hostDevice.publicId}});
        QVERIFY(host.waitFor(QStringLiteral("session_ended")));
    }

    void sessionByCodeWithAccount()
    {
        // An account is created (201), and the viewer's link is opened with its token. This
        // password must never appear in the server's output, as cleanupTestCase checks.
        const HttpResult account = http->post(QStringLiteral("/api/auth/register"),
                                                {{QStringLiteral("email"), QStringLiteral("tech@example.com")},
                                                 {QStringLiteral("password"), QStringLiteral("s3cret-pass")}});
        QCOMPARE(account.status, 201);
        const QString token = account.json.value(QStringLiteral("token")).toString();

        SignalingPeer host(hostDevice), viewer(viewerDevice);
        QVERIFY(host.open(url(hostDevice)));
        QVERIFY(viewer.open(url(viewerDevice), token));
        // The host asks for a one-time code over HTTP, and the viewer then targets the host by
        // that code.
        const HttpResult code = http->post(QStringLiteral("/api/devices/one-time-code"),
                                             {{QStringLiteral("public_device_id"), hostDevice.publicId}}, hostDevice);
        QCOMPARE(code.status, 200);
        // Case and hyphen insensitive.
        const QString typed = code.json.value(QStringLiteral("code")).toString().toLower().remove('-');
        // The code is lowercased and its hyphens removed before use as the target. An empty result
        // means a step of establishing the session failed.
        const QString sessionId = establishSession(*http, host, hostDevice, viewer, viewerDevice, typed,
                                                   permissions(true, false));
        QVERIFY(!sessionId.isEmpty());
        // A session_ended carrying only session_id, sent by the host, still reaches the viewer.
        host.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), sessionId}});
        QVERIFY(viewer.waitFor(QStringLiteral("session_ended")));

        // requester_name is the account e-mail; the history names the account.
        const HttpResult again = http->post(QStringLiteral("/api/sessions/request"),
                                              {{QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                               {QStringLiteral("target"), hostDevice.publicId}},
                                              viewerDevice);
        QCOMPARE(again.status, 200);
        const auto incoming = host.waitFor(QStringLiteral("incoming_request"));
        QVERIFY(incoming);
        // Now that the viewer's link carries an account token, requester_name is the registered
        // e-mail while requester_device stays the device name.
        QCOMPARE(incoming->payload.value(QStringLiteral("requester_name")).toString(), QStringLiteral("tech@example.com"));
        QCOMPARE(incoming->payload.value(QStringLiteral("requester_device")).toString(), viewerDevice.name);

        const QString secondId = again.json.value(QStringLiteral("session_id")).toString();
        // The host's rejection reason reaches the viewer verbatim in reject_request.
        const HttpResult reject = http->post(QStringLiteral("/api/sessions/reject"),
                                               {{QStringLiteral("session_id"), secondId},
                                                {QStringLiteral("viewer_device_id"), viewerDevice.publicId},
                                                {QStringLiteral("host_device_id"), hostDevice.publicId},
                                                {QStringLiteral("reason"), QStringLiteral("Rejected by host user")}},
                                               hostDevice);
        QCOMPARE(reject.status, 200);
        const auto rejected = viewer.waitFor(QStringLiteral("reject_request"));
        QVERIFY(rejected);
        QCOMPARE(rejected->payload.value(QStringLiteral("session_id")).toString(), secondId);
        QCOMPARE(rejected->payload.value(QStringLiteral("reason")).toString(), QStringLiteral("Rejected by host user"));

        // The device ID is sent with its spaces removed.
        const HttpResult history = http->get(QStringLiteral("/api/sessions/history"),
                                               QStringLiteral("device_id=") + QString(viewerDevice.publicId).remove(' '),
                                               viewerDevice);
        QCOMPARE(history.status, 200);
        const QJsonObject newest = history.json.value(QStringLiteral("sessions")).toArray().first().toObject();
        QCOMPARE(newest.value(QStringLiteral("session_id")).toString(), secondId);
        QCOMPARE(newest.value(QStringLiteral("state")).toString(), QStringLiteral("rejected"));
        // Unlike in wholeSessionById, the session is tied to the viewer's account.
        QVERIFY(!newest.value(QStringLiteral("viewer_user_id")).toString().isEmpty());
        host.close();
        viewer.close();
    }

    // Every message below must be dropped without a reply and without closing any link: wrong
    // direction, a device outside the session, unknown session, kinds never relayed, a type in the
    // wrong case, non-object JSON, broken JSON and binary data.
    void relayRefusals()
    {
        SignalingPeer host(hostDevice), viewer(viewerDevice), stranger(strangerDevice);
        QVERIFY(host.open(url(hostDevice)));
        QVERIFY(viewer.open(url(viewerDevice)));
        QVERIFY(stranger.open(url(strangerDevice)));
        const QString sessionId = establishSession(*http, host, hostDevice, viewer, viewerDevice, hostDevice.publicId,
                                                   permissions(true, true));
        QVERIFY(!sessionId.isEmpty());

        // Wrong directions.
        viewer.send(QStringLiteral("screen_frame"), framePayload(sessionId, 0));
        // Input and quality changes only travel from viewer to host, so the host sending them must
        // be dropped.
        host.send(QStringLiteral("input_event"), inputPayload(sessionId, 0));
        host.send(QStringLiteral("quality_mode_update"), {{QStringLiteral("session_id"), sessionId},
                                                          {QStringLiteral("quality_mode"), QStringLiteral("HD")}});
        // A third device naming the session.
        stranger.send(QStringLiteral("input_event"), inputPayload(sessionId, 0));
        stranger.send(QStringLiteral("permission_update"), {{QStringLiteral("session_id"), sessionId}});
        stranger.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), sessionId}});
        // Unknown session, kinds that are never relayed, garbage.
        host.send(QStringLiteral("screen_frame"), framePayload(QStringLiteral("not-a-session"), 0));
        // incoming_request comes only from the server, and webrtc_offer is not a relayed kind, so
        // neither passes even with a valid session.
        host.send(QStringLiteral("incoming_request"), {{QStringLiteral("session_id"), sessionId}});
        host.send(QStringLiteral("webrtc_offer"), {{QStringLiteral("session_id"), sessionId}});
        // Type matching is case-sensitive, so "Screen_Frame" is not a frame.
        host.send(QStringLiteral("Screen_Frame"), framePayload(sessionId, 0));
        host.sendText(QStringLiteral("[1,2,3]"));
        host.sendText(QStringLiteral("{not json"));
        host.socket().sendBinaryMessage(QByteArray("binary"));
        // The host's 200 ms window runs first, so the viewer's and stranger's 50 ms checks cover
        // traffic that had time to arrive.
        QVERIFY(host.collectFor(200).isEmpty());
        QVERIFY(viewer.collectFor(50).isEmpty());
        QVERIFY(stranger.collectFor(50).isEmpty());
        // None of the refusals closes a link.
        QVERIFY(host.isConnected() && viewer.isConnected() && stranger.isConnected());

        // The session is still alive and relays in the right direction.
        host.send(QStringLiteral("screen_frame"), framePayload(sessionId, 2));
        // The session survives the refusals, and a frame in the right direction is still relayed.
        QVERIFY(viewer.waitFor(QStringLiteral("screen_frame")));
        viewer.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), sessionId}});
        QVERIFY(host.waitFor(QStringLiteral("session_ended")));
        host.close();
        viewer.close();
        stranger.close();
    }

    void newLinkReplacesOld()
    {
        // Two peers share the host device, so the second link displaces the first.
        SignalingPeer first(hostDevice), second(hostDevice), viewer(viewerDevice);
        QVERIFY(first.open(url(hostDevice)));
        QVERIFY(viewer.open(url(viewerDevice)));
        QVERIFY(second.open(url(hostDevice)));
        // The first link is closed by the server once the second opens.
        QVERIFY(first.waitForDisconnect());
        QVERIFY(second.isConnected());
        // Requests now reach the new link.
        const QString sessionId = establishSession(*http, second, hostDevice, viewer, viewerDevice, hostDevice.publicId,
                                                   permissions(true, true));
        // The request reaches the second link, since establishSession drives it as the host.
        QVERIFY(!sessionId.isEmpty());
        // The old link's drop did not start the grace timer for the session.
        QTest::qWait(900);
        second.send(QStringLiteral("screen_frame"), framePayload(sessionId, 0));
        QVERIFY(viewer.waitFor(QStringLiteral("screen_frame")));
        second.send(QStringLiteral("session_ended"), {{QStringLiteral("session_id"), sessionId}});
        QVERIFY(viewer.waitFor(QStringLiteral("session_ended")));
        second.close();
        viewer.close();
    }

    void graceRuleEndsAbandonedSession()
    {
        SignalingPeer host(hostDevice), viewer(viewerDevice);
        QVERIFY(host.open(url(hostDevice)));
        QVERIFY(viewer.open(url(viewerDevice)));
        const QString sessionId = establishSession(*http, host, hostDevice, viewer, viewerDevice, hostDevice.publicId,
                                                   permissions(true, true));
        QVERIFY(!sessionId.isEmpty());

        // A drop shorter than the grace period keeps the session.
        viewer.close();
        // The viewer is away for 200 ms, under the grace, and must reconnect on a new link.
        QTest::qWait(200);
        QVERIFY(viewer.open(url(viewerDevice)));
        // After 800 ms, past the grace measured from the drop, the host must have received
        // nothing, including any session_ended.
        QTest::qWait(800);
        QVERIFY(host.takeAll().isEmpty());
        host.send(QStringLiteral("screen_frame"), framePayload(sessionId, 0));
        // The frame reaches the viewer's new link, so the session is attached to the device rather
        // than to the old link.
        QVERIFY(viewer.waitFor(QStringLiteral("screen_frame")));

        // A longer one ends it and tells the other party.
        viewer.close();
        QElapsedTimer timer;
        timer.start();
        const auto ended = host.waitFor(QStringLiteral("session_ended"), 5000);
        QVERIFY(ended);
        // The end may not come at once: at least 500 ms must pass after the close, while the 5000
        // ms wait caps it from above.
        QVERIFY(timer.elapsed() >= 500);
        QCOMPARE(ended->payload.value(QStringLiteral("session_id")).toString(), sessionId);
        QCOMPARE(ended->payload.value(QStringLiteral("viewer_device_id")).toString(), viewerDevice.publicId);
        QCOMPARE(ended->payload.value(QStringLiteral("host_device_id")).toString(), hostDevice.publicId);
        // The session abandoned under the grace rule is recorded in history as "ended".
        const HttpResult history = http->get(QStringLiteral("/api/sessions/history"),
                                               QStringLiteral("device_id=") + QString(hostDevice.publicId).remove(' '),
                                               hostDevice);
        QCOMPARE(history.json.value(QStringLiteral("sessions")).toArray().first().toObject()
                     .value(QStringLiteral("state")).toString(), QStringLiteral("ended"));
        host.close();
    }

    void cleanupTestCase()
    {
        QVERIFY(server.stop());
        // Checked after the stop, so the server's whole output is searched for the password used
        // in sessionByCodeWithAccount.
        QVERIFY(!server.output().contains("s3cret-pass"));
    }
};

// Runs the slots under a QCoreApplication with no GUI. The moc include supplies the Q_OBJECT code
// for a class defined in this .cpp.
QTEST_GUILESS_MAIN(TstServerSignaling)
#include "tst_server_signaling.moc"
