// One encrypted session's two ends on their own: a frame sealed by the host
// opens on the viewer to the same payload and picture, and a sealed frame
// that is not of the frame form is dropped.
#include "core/frameencoder.h"
#include "core/sessionsecurity.h"
#include "core/viewersession.h"
#include "protocol/e2e/ephemeralkey.h"
#include "protocol/e2e/sessionkeys.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QtTest>

using namespace mirel;
using namespace mirel::core;
using network::SignalingMessageType;
using protocol::e2e::EphemeralKey;
using protocol::e2e::Role;
using protocol::e2e::SessionCipher;
using protocol::e2e::SessionKeys;

namespace {

// The same id goes into key agreement, into every encoded frame's payload and into each sealed
// envelope, so the viewer's check that a frame belongs to this session passes; the "another
// session" row changes only this field, to "s-2".
const QString sessionId = QStringLiteral("s-1");

// Both ends of one session, each from its own fresh key pair.
struct Session {
    // Each Session makes two fresh key pairs, so no two tests share keys; the methods below
    // dereference both optionals, so they rely on generation having produced a key.
    std::optional<EphemeralKey> hostKey = EphemeralKey::generate();
    std::optional<EphemeralKey> viewerKey = EphemeralKey::generate();

    SessionSecurity end(Role role) const
    {
        const EphemeralKey &own = role == Role::Host ? *hostKey : *viewerKey;
        const EphemeralKey &peer = role == Role::Host ? *viewerKey : *hostKey;
        // Each end combines its own pair with the peer's public point, passed as Base64 text, and
        // its role picks which pair is its own; the last argument is an empty string, and the
        // returned optional is dereferenced directly.
        return *SessionSecurity::establish(own, role, QString::fromLatin1(peer.publicPoint().toBase64()), sessionId,
                                           QString());
    }
    // The host's bare cipher, to seal plaintexts the host never would.
    SessionCipher hostCipher() const
    {
        // Agrees keys straight from the host's pair and the viewer's public point and keeps only
        // the cipher, so a test can seal arbitrary plaintext bytes that SessionSecurity::seal
        // would refuse or never build.
        return SessionCipher(*SessionKeys::agree(*hostKey, Role::Host, viewerKey->publicPoint(), sessionId), Role::Host);
    }
};

// A solid 320×200 picture run through the real encoder and stamped with this session's id and the
// current UTC time; the result carries the JSON payload and the picture bytes separately.
EncodedFrame hostFrame()
{
    QImage screen(320, 200, QImage::Format_RGB32);
    screen.fill(Qt::darkCyan);
    FrameEncoder encoder;
    return encoder.encode(screen, sessionId, QDateTime::currentDateTimeUtc());
}

// Compact output has no whitespace, so the rows below match the exact byte form of a sealed
// frame's JSON part.
QByteArray compactJson(const QJsonObject &payload)
{
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

} // namespace

class SessionSecurityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesOpenToTheirPayloadAndPicture()
    {
        const Session session;
        SessionSecurity host = session.end(Role::Host);
        SessionSecurity viewer = session.end(Role::Viewer);
        const EncodedFrame frame = hostFrame();

        // The picture travels as a separate attachment beside the JSON payload.
        const std::optional<QJsonObject> sealed = host.seal(SignalingMessageType::ScreenFrame, frame.payload, frame.picture);
        QVERIFY(sealed);
        // Only the session id and the ciphertext are visible on the wire; QJsonObject keeps its
        // keys sorted, which is why "sealed" is listed first.
        QCOMPARE(sealed->keys(), (QStringList{QStringLiteral("sealed"), QStringLiteral("session_id")}));
        const SessionSecurity::Opened opened = viewer.open(SignalingMessageType::ScreenFrame, *sealed);
        // When opening fails, dropReason says why, and QVERIFY2 prints it.
        QVERIFY2(opened.payload, qPrintable(opened.dropReason));
        QCOMPARE(*opened.payload, frame.payload);
        QCOMPARE(opened.attachment, frame.picture);
        ViewerSession shown;
        // A real viewer must accept the opened payload and picture and show a 320×200 image, so
        // the round trip yields a usable frame and not just equal bytes.
        QVERIFY(shown.applyFrame(*opened.payload, opened.attachment));
        QCOMPARE(shown.image().size(), QSize(320, 200));

        // Every other kind is its compact JSON alone.
        const QJsonObject quality{{QStringLiteral("session_id"), sessionId}, {QStringLiteral("quality_mode"), QStringLiteral("HD")}};
        // Sealed with no attachment, so the opened result must have an empty one.
        const SessionSecurity::Opened update =
            viewer.open(SignalingMessageType::QualityModeUpdate, *host.seal(SignalingMessageType::QualityModeUpdate, quality));
        QCOMPARE(update.payload, quality);
        QVERIFY(update.attachment.isEmpty());
    }

    // The good form is the payload's compact JSON, one NUL byte, then the picture bytes; each
    // failing row breaks exactly one part of that shape.
    void framesNotOfTheFrameFormAreDropped_data()
    {
        const EncodedFrame frame = hostFrame();
        QJsonObject otherSession = frame.payload;
        otherSession.insert(QStringLiteral("session_id"), QStringLiteral("s-2"));
        const QByteArray json = compactJson(frame.payload);
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<bool>("opens");
        QTest::newRow("payload, NUL, picture") << json + '\0' + frame.picture << true;
        QTest::newRow("no NUL") << json << false;
        QTest::newRow("empty picture") << json + '\0' << false;
        // The layout is right, but the payload names "s-2" while the keys were agreed for "s-1",
        // and that is dropped too.
        QTest::newRow("another session") << compactJson(otherSession) + '\0' + frame.picture << false;
        QTest::newRow("not an object") << QByteArray("[1]") + '\0' + frame.picture << false;
    }

    void framesNotOfTheFrameFormAreDropped()
    {
        QFETCH(QByteArray, plaintext);
        QFETCH(bool, opens);
        const Session session;
        // The bare cipher is needed because SessionSecurity's own seal would not produce these
        // malformed plaintexts.
        SessionCipher host = session.hostCipher();
        SessionSecurity viewer = session.end(Role::Viewer);
        // Wraps the ciphertext in the same two-key envelope seal produced in the first test, with
        // the Base64 text read as Latin-1.
        const QJsonObject sealed{{QStringLiteral("session_id"), sessionId},
                                 {QStringLiteral("sealed"),
                                  QString::fromLatin1(host.seal(SignalingMessageType::ScreenFrame, plaintext).toBase64())}};
        const SessionSecurity::Opened opened = viewer.open(SignalingMessageType::ScreenFrame, sealed);
        QCOMPARE(opened.payload.has_value(), opens);
        // Every bad form gets the single reason "malformed"; a frame that opens leaves the reason
        // empty.
        QCOMPARE(opened.dropReason, opens ? QString() : QStringLiteral("malformed"));
    }

    // Each row is a case where seal must return no value at all.
    void whatCannotTravelIsNotSealed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("attachment");
        // A screen frame must carry its picture, so an empty attachment is refused.
        QTest::newRow("frame without its picture") << int(SignalingMessageType::ScreenFrame) << QByteArray();
        // Three quarters of the limit grows past it once Base64-encoded.
        QTest::newRow("frame over the limit once sealed")
            << int(SignalingMessageType::ScreenFrame) << QByteArray(protocol::maxFrameMessageBytes / 4 * 3, 'x');
        // Kinds other than a screen frame may not carry an attachment.
        QTest::newRow("input event with a picture") << int(SignalingMessageType::InputEvent) << QByteArray("jpeg");
    }

    void whatCannotTravelIsNotSealed()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, attachment);
        SessionSecurity host = Session().end(Role::Host);
        // Every row uses a genuine frame payload, so only the kind and the attachment decide the
        // refusal.
        QVERIFY(!host.seal(SignalingMessageType(kind), hostFrame().payload, attachment));
    }
};

int runSessionSecurityTest(int argc, char **argv)
{
    SessionSecurityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sessionsecuritytest.moc"
