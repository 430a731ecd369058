/*
 * Checks that session traffic between two real clients is sealed end to end while running against
 * a real server process. A RelayProxy sits between the clients and the server; it records each
 * signaling message and can drop, repeat, reorder or rewrite it. init starts the server and relay
 * and points clients at the relay; each test then calls startClients, which gives the host
 * scripted frames and a RecordingInjector. Tests inspect what crossed the relay through relayed,
 * what the host acted on through the injector, and what was refused through the shared client log.
 * cleanup tears everything down in reverse order of creation.
 */
#include "controllerfixture.h"
#include "relayproxy.h"
#include "scriptedservices.h"
#include "serverprocess.h"
#include "testsuites.h"

#include "protocol/e2e/ephemeralkey.h"
#include "protocol/keyfingerprint.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace mirel;
using namespace mirel::core;
using namespace mirel::testsupport;
using Direction = RelayProxy::Direction;

namespace {

// Keeps what the host would act out, so a test sees which input arrived.
class RecordingInjector : public input::IInputInjector {
public:
    // The host switches control on and off through this; until it is allowed, inject refuses and
    // keeps nothing.
    void setControlAllowed(bool allowed) override { this->allowed = allowed; }
    bool isInputDesktopAvailable() const override { return true; }
    bool inject(const input::InputEvent &event) override
    {
        // Only permitted events are kept, so injected lists exactly what the host let through, in
        // order of arrival.
        if (allowed)
            injected << event;
        return allowed;
    }
    QString lastError() const override { return {}; }
    void releaseAll() override {}

    // Starts false, so input that arrives before control is granted is neither recorded nor
    // reported as injected.
    bool allowed = false;
    QList<input::InputEvent> injected;
};

// Compact JSON text of a message, used both to search it for plain values and to hand a recorded
// message back to the relay for injection.
QString serialized(const QJsonObject &message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// The message with one member of its payload's "e2e" offer changed, or the
// offer removed when the value is undefined.
QString withOffer(const QString &message, const QString &member, const QJsonValue &value)
{
    return RelayProxy::withPayload(message, [&](QJsonObject &payload) {
        // An undefined value means removing the whole offer; member is then ignored, which is why
        // callers pass an empty string.
        if (value.isUndefined()) {
            payload.remove(QStringLiteral("e2e"));
            return;
        }
        // A message without an offer yields an empty object here, so setting a member creates an
        // offer that holds only that member.
        QJsonObject offer = payload.value(QStringLiteral("e2e")).toObject();
        offer.insert(member, value);
        payload.insert(QStringLiteral("e2e"), offer);
    });
}

// A pointer move to a fractional position, whose digits are easy to look for in relayed text.
input::InputEvent pointerAt(double x, double y)
{
    input::InputEvent event;
    event.type = input::InputEventType::MouseMove;
    event.x = x;
    event.y = y;
    return event;
}

// Base64 of a freshly generated ephemeral public point that neither client owns, used to replace a
// genuine key in an offer.
QString freshPointBase64()
{
    return QString::fromLatin1(protocol::e2e::EphemeralKey::generate()->publicPoint().toBase64());
}

} // namespace

// Two real clients through the real server, with a relay between them and the
// server that records every signaling message and may rewrite it, as the
// operator of a relay could.
class SessionEncryptionTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<RelayProxy> relay;
    std::unique_ptr<TestClient> host;
    std::unique_ptr<TestClient> viewer;
    // Borrowed from the host's services, which own the injector, so it is valid only while host
    // lives and is replaced on each startClients.
    RecordingInjector *injector = nullptr;

    // Creates both clients. allowUnencrypted decides whether each of them accepts a session
    // without sealing. Returns true once the server has logged both devices online, within 10 s.
    bool startClients(bool allowUnencrypted = false)
    {
        host = std::make_unique<TestClient>();
        viewer = std::make_unique<TestClient>();
        host->allowUnencryptedSessions = viewer->allowUnencryptedSessions = allowUnencrypted;
        // Starts from the platform defaults; the capturer and injector are swapped for test
        // doubles below.
        SessionServices services = SessionServices::platformDefaults();
        // A few different pictures: one may reach the viewer before the
        // acceptance does through the relay, and is dropped.
        auto capturer = std::make_unique<ScriptedCapturer>();
        // Four frames with blue at 90, 130, 170 and 210, so each one differs from the one before;
        // after the fourth, captureFrame returns nothing.
        for (int shade = 0; shade < 4; ++shade) {
            QImage picture(640, 360, QImage::Format_RGB32);
            picture.fill(QColor(20, 140, 90 + 40 * shade));
            capturer->queue(picture);
        }
        services.capturer = std::move(capturer);
        auto recording = std::make_unique<RecordingInjector>();
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        injector = recording.get();
        services.injector = std::move(recording);
        // Only the host gets the scripted services; the viewer starts with its defaults.
        host->start(std::move(services)).initialize();
        viewer->startAndInitialize();
        return QTest::qWaitFor([&] { return isOnline(host->controller->deviceId()) && isOnline(viewer->controller->deviceId()); },
                               10000);
    }

    bool isOnline(const QString &deviceId) const
    {
        // Online means the server's log has at least one "Device online." line naming the device.
        return server->logLinesAbout(QStringLiteral("Device online."), deviceId) > 0;
    }

    // The messages of the kind the relay saw going that way.
    QList<QJsonObject> relayed(Direction direction, const QString &type) const
    {
        QList<QJsonObject> found;
        for (const RelayProxy::Relayed &message : relay->recorded()) {
            // Keeps the relay's recording order, so the last entry is the most recent message of
            // that kind in that direction.
            if (message.direction == direction && message.type() == type)
                found << message.json();
        }
        return found;
    }

    // Viewer asks, host approves; true once the viewer shows the first frame.
    bool connectSession()
    {
        // The spies exist before the request is sent, so a signal that arrives during the wait is
        // not missed.
        QSignalSpy requests(host->controller.get(), &SessionController::incomingRequestAvailable);
        QSignalSpy frames(viewer->controller.get(), &SessionController::remoteFrameUpdated);
        viewer->controller->requestOutgoingConnection(host->controller->deviceId());
        if (!requests.wait(10000))
            return false;
        // Approves the first request the host saw, with the default permissions and 15 approval
        // minutes.
        host->controller->approveIncomingRequest(requests.first().at(0).value<IncomingRequest>().sessionId,
                                                 defaultRequestedPermissions(), 15);
        // The host being Connected is not enough on its own; the viewer must also have shown a
        // frame.
        return frames.wait(10000) && host->controller->state() == SessionState::Connected;
    }

    // The client log is one per process: the last client started writes it.
    QStringList dropReasons() const
    {
        // viewer is started after host, so its log is the one both clients write, and drops that
        // the host reports show up here in the order they were written.
        QStringList reasons;
        for (const QJsonObject &line : viewer->logLines(QStringLiteral("Sealed message dropped.")))
            reasons << line.value(QStringLiteral("reason")).toString();
        return reasons;
    }

private Q_SLOTS:
    void init()
    {
        // Every test gets a fresh server and relay, and clients are pointed at the relay, so all
        // of their signaling passes through it.
        server = std::make_unique<ServerProcess>();
        QVERIFY2(server->start(), qPrintable(server->lastError()));
        relay = std::make_unique<RelayProxy>(server->baseUrl());
        QVERIFY(relay->isListening());
        TestClient::pointClientAt(relay->baseUrl().toString());
    }

    void cleanup()
    {
        // Clients go first, then the relay, then the server, so each link closes while its far end
        // still exists.
        viewer.reset();
        host.reset();
        relay.reset();
        server.reset();
        // Clears the environment setting that pointClientAt filled, so no client address leaks
        // into the next test.
        qunsetenv("CORVANE_SERVER_URL");
    }

    // What the relay passes on of a session is sealed: no picture data and no
    // pointer position in it, yet the picture and the input arrive. Both
    // sides show the same code and each other's key fingerprint; the next
    // session has another code.
    void privateMessagesCrossTheRelaySealed()
    {
        QVERIFY(startClients());
        QVERIFY(connectSession());
        QVERIFY(host->controller->sessionEncrypted() && viewer->controller->sessionEncrypted());
        // A pointer at 123.25, 456.75 must reach the host's injector with both coordinates intact,
        // which shows the sealed input was opened correctly.
        viewer->controller->sendInputEvent(pointerAt(123.25, 456.75));
        QTRY_COMPARE_WITH_TIMEOUT(injector->injected.size(), 1, 10000);
        QCOMPARE(injector->injected.first().x, 123.25);
        QCOMPARE(injector->injected.first().y, 456.75);

        // Message kinds that may only travel sealed; each must have been seen at least once, in
        // either direction.
        const QStringList privateKinds{QStringLiteral("screen_frame"), QStringLiteral("input_event"),
                                       QStringLiteral("quality_mode_update")};
        for (const QString &kind : privateKinds) {
            const QList<QJsonObject> seen = relayed(Direction::ToServer, kind) + relayed(Direction::ToClient, kind);
            QVERIFY2(!seen.isEmpty(), qPrintable(kind));
            for (const QJsonObject &message : seen) {
                const QJsonObject payload = message.value(QStringLiteral("payload")).toObject();
                // A sealed payload holds exactly these two keys; QJsonObject::keys returns them
                // sorted, so sealed comes before session_id.
                QCOMPARE(payload.keys(), (QStringList{QStringLiteral("sealed"), QStringLiteral("session_id")}));
                const QString text = serialized(message);
                // Neither the plain image field name nor the pointer's x value may appear anywhere
                // in the serialized text.
                QVERIFY2(!text.contains(QStringLiteral("/9j/")) && !text.contains(QStringLiteral("123.25"))
                             && !text.contains(QStringLiteral("image_base64")),
                         qPrintable(kind));
            }
        }

        const QString code = host->controller->sessionCode();
        // The code is exactly six decimal digits, and the viewer must derive the same one.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch());
        QCOMPARE(viewer->controller->sessionCode(), code);
        // Each side's view of its peer must match the fingerprint of the peer's long-term identity
        // key, decoded from base64.
        QCOMPARE(viewer->controller->peerKeyFingerprint(),
                 protocol::KeyFingerprint::text(QByteArray::fromBase64(host->identity->publicKeyBase64().toLatin1())));
        QCOMPARE(host->controller->peerKeyFingerprint(),
                 protocol::KeyFingerprint::text(QByteArray::fromBase64(viewer->identity->publicKeyBase64().toLatin1())));

        // The spy is in place before the viewer ends the session, so the host's end signal is
        // caught.
        QSignalSpy hostEnded(host->controller.get(), &SessionController::sessionDisconnected);
        viewer->controller->disconnectSession();
        QVERIFY(hostEnded.wait(10000));
        // The viewer must be back in Ready before a new request can start.
        QTRY_COMPARE_WITH_TIMEOUT(viewer->controller->state(), SessionState::Ready, 10000);
        QVERIFY(connectSession());
        QCOMPARE(viewer->controller->sessionCode(), host->controller->sessionCode());
        // A new session between the same pair gets a different code, so the code belongs to the
        // session and not to the pair of devices.
        QVERIFY(host->controller->sessionCode() != code);
    }

    // A relay that tampers with a sealed message, repeats one or swaps two
    // gets each dropped and logged by the receiver; the session goes on and
    // takes the next genuine message.
    void tamperedReplayedAndReorderedMessagesAreDropped()
    {
        QVERIFY(startClients());
        QVERIFY(connectSession());
        // Holds the first input message until the second one has gone through.
        std::optional<QString> heldBack;
        int inputSeen = 0;
        // Only input headed to a client, which here is the host, is rewritten; every other message
        // passes unchanged.
        relay->setRewrite([&](Direction direction, const QString &message) -> QList<QString> {
            if (direction != Direction::ToClient || RelayProxy::typeOf(message) != QLatin1String("input_event"))
                return {message};
            // Inputs x=1 to x=4 are handled like this: 1 is held back; 2 goes out followed by 1; 3
            // is corrupted; 4 passes. The host accepts 2, drops 1 as out of order, drops 3 as not
            // authentic and accepts 4.
            switch (++inputSeen) {
            case 1: // held back, to follow the second
                heldBack = message;
                return {};
            case 2:
                return {message, *heldBack};
            case 3: // one bit of the ciphertext changed
                return {RelayProxy::withPayload(message, [](QJsonObject &payload) {
                    QByteArray sealed = QByteArray::fromBase64(payload.value(QStringLiteral("sealed")).toString().toLatin1());
                    // Flips the lowest bit of the middle byte of the decoded ciphertext, then
                    // encodes it back to base64.
                    sealed[sealed.size() / 2] = char(sealed[sealed.size() / 2] ^ 0x01);
                    payload.insert(QStringLiteral("sealed"), QString::fromLatin1(sealed.toBase64()));
                })};
            default:
                return {message};
            }
        });
        for (int step = 1; step <= 4; ++step)
            viewer->controller->sendInputEvent(pointerAt(step, step));
        // Two events get through: x=2 and x=4.
        QTRY_COMPARE_WITH_TIMEOUT(injector->injected.size(), 2, 10000);
        const QList<QJsonObject> sent = relayed(Direction::ToClient, QStringLiteral("input_event"));
        // Sends the last recorded input again, straight to the host; it carries x=4 a second time
        // and is dropped as a replay.
        QVERIFY(relay->inject(host->controller->deviceId(), Direction::ToClient, serialized(sent.last())));
        // A genuine input after all the drops is still taken, so x=5 arrives third.
        viewer->controller->sendInputEvent(pointerAt(5, 5));
        QTRY_COMPARE_WITH_TIMEOUT(injector->injected.size(), 3, 10000);

        QList<double> arrived;
        for (const input::InputEvent &event : injector->injected)
            arrived << event.x;
        QCOMPARE(arrived, (QList<double>{2, 4, 5}));
        // The drops are, in order: the held-back first input, the altered third, and the injected
        // repeat.
        QTRY_COMPARE_WITH_TIMEOUT(dropReasons(), (QStringList{QStringLiteral("replayed_or_reordered"),
                                                              QStringLiteral("not_authentic"),
                                                              QStringLiteral("replayed_or_reordered")}),
                                  5000);
        // None of the drops ends the session on either side.
        QCOMPARE(host->controller->state(), SessionState::Connected);
        QCOMPARE(viewer->controller->state(), SessionState::Connected);
    }

    // A relay that takes the key offers out or puts its own key in: the side
    // that checks refuses, both sides end, and the viewer says why.
    void keyOffersARelayChangesEndTheRequest_data()
    {
        // kind is the message type rewritten on its way to a client, member is the offer field
        // that gets replaced, replaceKey chooses between a foreign key and removing the offer, and
        // viewerStatus is the text the viewer must show.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("replaceKey");
        QTest::addColumn<QString>("viewerStatus");
        QTest::newRow("host's key swapped") << "accept_request" << "key" << true
                                            << "The host's session key could not be verified. The session was ended.";
        QTest::newRow("host's offer removed") << "accept_request" << "" << false
                                              << "The host cannot encrypt sessions, and this device accepts encrypted sessions only.";
        QTest::newRow("viewer's key swapped") << "incoming_request" << "key" << true
                                              << "The request's session key could not be verified.";
        QTest::newRow("viewer's offer removed") << "incoming_request" << "" << false
                                                << "This device accepts encrypted sessions only.";
    }

    void keyOffersARelayChangesEndTheRequest()
    {
        QFETCH(QString, kind);
        QFETCH(QString, member);
        QFETCH(bool, replaceKey);
        QFETCH(QString, viewerStatus);
        QVERIFY(startClients());
        // Every matching message gets either a fresh foreign key in member or no offer at all.
        relay->setRewrite([&](Direction direction, const QString &message) -> QList<QString> {
            if (direction != Direction::ToClient || RelayProxy::typeOf(message) != kind)
                return {message};
            return {withOffer(message, member, replaceKey ? QJsonValue(freshPointBase64()) : QJsonValue(QJsonValue::Undefined))};
        });
        QSignalSpy requests(host->controller.get(), &SessionController::incomingRequestAvailable);
        QSignalSpy viewerStates(viewer->controller.get(), &SessionController::stateChanged);
        QSignalSpy frames(viewer->controller.get(), &SessionController::remoteFrameUpdated);
        viewer->controller->requestOutgoingConnection(host->controller->deviceId());
        // Only when the acceptance is tampered with does the host get to approve; a tampered
        // request never reaches the host's user.
        if (kind == QLatin1String("accept_request")) {
            QVERIFY(requests.wait(10000));
            host->controller->approveIncomingRequest(requests.first().at(0).value<IncomingRequest>().sessionId,
                                                     defaultRequestedPermissions(), 15);
        }
        // Searches every state change for the expected text, because later changes may have
        // replaced it as the last one.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(viewerStates.cbegin(), viewerStates.cend(),
                                             [&](const QList<QVariant> &change) { return change.at(1).toString() == viewerStatus; }),
                                 10000);
        // The host must end up out of both Connected and WaitingForApproval.
        QTRY_VERIFY_WITH_TIMEOUT(host->controller->state() != SessionState::Connected
                                     && host->controller->state() != SessionState::WaitingForApproval,
                                 10000);
        // No sealing was set up and no frame was shown on the viewer.
        QVERIFY(!viewer->controller->sessionEncrypted());
        QVERIFY(frames.isEmpty());
        if (kind == QLatin1String("incoming_request"))
            QVERIFY(requests.isEmpty()); // the host's user was never asked
    }

    // With both sides allowing it, a viewer that offers no key gets a session
    // in the clear, and both sides know it is not encrypted.
    void anUnencryptedSessionRunsOnlyWhereAllowed()
    {
        // Both clients allow sessions without sealing.
        QVERIFY(startClients(true));
        relay->setRewrite([](Direction direction, const QString &message) -> QList<QString> {
            if (direction != Direction::ToClient || RelayProxy::typeOf(message) != QLatin1String("incoming_request"))
                return {message};
            // Removes the viewer's key offer from the request as it reaches the host.
            return {withOffer(message, QString(), QJsonValue(QJsonValue::Undefined))};
        });
        QVERIFY(connectSession());
        QVERIFY(!host->controller->sessionEncrypted());
        QVERIFY(!viewer->controller->sessionEncrypted());
        // A session in the clear has no code.
        QVERIFY(host->controller->sessionCode().isEmpty());
        const QJsonObject frame = relayed(Direction::ToClient, QStringLiteral("screen_frame")).first();
        // The frame travels with its picture in the plain image_base64 field, which sealed
        // sessions must never show.
        QVERIFY(frame.value(QStringLiteral("payload")).toObject().contains(QStringLiteral("image_base64")));
    }
};

int main(int argc, char **argv)
{
    // Runs this suite alone through runSuites, wrapped in a lambda with the same shape as the
    // other suite entry points.
    return runSuites(argc, argv, {[](int c, char **v) {
        SessionEncryptionTest test;
        return QTest::qExec(&test, c, v);
    }});
}

#include "sessionencryptiontest.moc"
