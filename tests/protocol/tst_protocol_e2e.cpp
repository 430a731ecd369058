// Session cryptography: the answers both builds must give for fixed keys,
// sealing both ways, and what a receiver drops.
#include "protocol/e2e/ephemeralkey.h"
#include "protocol/keyfingerprint.h"
#include "protocol/e2e/sessioncipher.h"
#include "protocol/e2e/sessionkeys.h"
#include "protocol/e2e/signedkeytext.h"

#include <QRegularExpression>
#include <QTest>
#include <QUuid>
#include <QtEndian>

using namespace mirel::protocol;
using namespace mirel::protocol::e2e;
using Drop = SessionCipher::Drop;
using Kind = SignalingMessageType;

namespace {

// Known answers, computed once with Python's "cryptography" package (and the
// keys again with `openssl kdf ... HKDF`), independently of this code:
//   points: ec.derive_private_key(d, SECP256R1()), X9.62 uncompressed;
//   ECDH secret: private.exchange(ECDH(), peer);
//   keys: HKDF(SHA256, 64, salt=session id, info="corvane-e2e-v1 keys\n" + viewer point + host point);
//   code: the same with info "corvane-e2e-v1 code\n" + points, length 4, big-endian mod 1000000;
//   sealed: counter (8 bytes BE) + AESGCM(key).encrypt(4 zero bytes + counter, plain,
//           "corvane-e2e-v1\n" + session id + "\n" + kind);
//   fingerprint: SHA-256 of the viewer point's public blob ("ECS1", 32, X, Y), first 16 bytes.
const QString knownSessionId = QStringLiteral("5f0c7a2e-3b41-4d8e-9a6f-1c2b3d4e5f60");
// Fixed private scalars; keyFrom aborts the run if fromScalar refuses one, so every test using
// them can assume a valid key.
const QByteArray viewerScalar = QByteArray::fromHex("3a6b1f0c9d2e4f5a68b7c8d9e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3");
const QByteArray hostScalar = QByteArray::fromHex("7c1e2d3f4a5b6c7d8e9fa0b1c2d3e4f5061728394a5b6c7d8e9fa0b1c2d3e4f5");
// A third key, used only to show that the session code changes when either peer's key changes.
const QByteArray otherScalar = QByteArray::fromHex("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// Expected public points, 65 bytes in uncompressed form: a leading format byte, then X and Y of 32
// bytes each; fingerprintOfAKnownKey drops the first byte to build a blob.
const QByteArray viewerPoint = QByteArray::fromHex(
    "045a83176c17a6a214e05d0c6574d9a59a077ddcc2d61d2f5f40f7f9868dbc21f6"
    "93bb6b9df38754bb7ff3f2a31283543dcb5d2847f95ec44b0bd38d61a7c2cdf5");
const QByteArray hostPoint = QByteArray::fromHex(
    "04d642c0df780fd907b434c42c7438500174f4c346c8957fea6a5b49f8392b1f13"
    "acb377293c1d9f46755cdc55977ca18cf27fd2a69bf8adf23c39230fe5d35c11");
// One key per direction, so a message the host sealed cannot open as a viewer message even at the
// same counter; the reflected row below relies on this.
const QByteArray viewerToHostKey = QByteArray::fromHex("8052f5ba20b4e7c928166d7db452b9975831ff040a2fa895c77a9a7248be2581");
const QByteArray hostToViewerKey = QByteArray::fromHex("8aa7f1a7ce4077f7f0cbc008595d202fc7f6a498fe334560761431edd5035425");
const QString knownCode = QStringLiteral("537936");
const QByteArray inputPayload = QByteArrayLiteral(R"({"buttons":1,"type":"mouse_down","x":120,"y":48})");
// Counter 1 as eight big-endian bytes, then ciphertext and tag; the viewer's first seal must
// reproduce it exactly, so sealing is fixed once keys, counter, kind and payload are.
const QByteArray sealedInput = QByteArray::fromHex(
    "00000000000000011fbc7da0ddb8d372831c7ef1f6fa4ad14b6a1ba4efb936fd233decf8b774e5b2cf1918e0f6a1d31c8534983d"
    "7cabacba8f6bf9bf15319d63608ffab7a4045895");
const QByteArray qualityPayload = QByteArrayLiteral(R"({"quality":"speed"})");
// Also counter 1: each direction counts on its own, so the host's first message starts at 1 as
// well.
const QByteArray sealedQuality = QByteArray::fromHex(
    "0000000000000001d1c954dbbea239b803205551c51e90295f5790d2341711de8e6a725ed92af4ff1b9f09");
const QString viewerFingerprint = QStringLiteral("E0AB C0FC 1DB4 57C6 83AC 6D28 41B8 1798");

// Any refused test scalar becomes a fatal abort; qFatal ends the run, so the move below only ever
// runs on a real key.
EphemeralKey keyFrom(const QByteArray &scalar)
{
    std::optional<EphemeralKey> key = EphemeralKey::fromScalar(scalar);
    if (!key)
        qFatal("a test scalar was refused");
    return std::move(*key);
}

SessionKeys keysOf(const EphemeralKey &local, Role role, const EphemeralKey &peer, const QString &sessionId)
{
    // Agreement uses the local private key and only the peer's public point; both sides must pass
    // the same session id, which the HKDF step above uses as salt.
    std::optional<SessionKeys> keys = SessionKeys::agree(local, role, peer.publicPoint(), sessionId);
    if (!keys)
        qFatal("key agreement failed");
    return *keys;
}

// Takes the bytes by value so the caller's array stays unchanged; mask 0x80 flips the top bit of
// the byte, the default 0x01 the lowest.
QByteArray flipped(QByteArray bytes, qsizetype index, char mask = 0x01)
{
    bytes[index] = char(bytes.at(index) ^ mask);
    return bytes;
}

quint64 counterOf(const QByteArray &sealed)
{
    // Reads the first eight bytes as the big-endian counter, so the caller must pass at least
    // eight bytes.
    return qFromBigEndian<quint64>(sealed.constData());
}

// Both ends of the known session; whatever they seal is the same on every run.
struct KnownSession {
    EphemeralKey viewerKey = keyFrom(viewerScalar);
    EphemeralKey hostKey = keyFrom(hostScalar);
    // Each cipher gets keys derived from its own side; members initialise in declaration order, so
    // both keys exist before either cipher is built from them.
    SessionCipher viewer{keysOf(viewerKey, Role::Viewer, hostKey, knownSessionId), Role::Viewer};
    SessionCipher host{keysOf(hostKey, Role::Host, viewerKey, knownSessionId), Role::Host};

    // A distinct small JSON per index, so a test can tell which sealed message opened.
    static QByteArray payload(int index) { return QByteArray("{\"n\":") + QByteArray::number(index) + '}'; }

    // The viewer's first three input events, in order.
    QList<QByteArray> sealedByViewer()
    {
        // A braced initializer list is evaluated left to right, so element i carries counter i +
        // 1.
        return {viewer.seal(Kind::InputEvent, payload(0)), viewer.seal(Kind::InputEvent, payload(1)),
                viewer.seal(Kind::InputEvent, payload(2))};
    }
};

} // namespace

class E2eCryptoTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownKeysGiveKnownAnswers()
    {
        const EphemeralKey viewerKey = keyFrom(viewerScalar);
        const EphemeralKey hostKey = keyFrom(hostScalar);
        // Hex strings are compared rather than raw bytes so a failure prints readable values.
        QCOMPARE(viewerKey.publicPoint().toHex(), viewerPoint.toHex());
        QCOMPARE(hostKey.publicPoint().toHex(), hostPoint.toHex());

        const SessionKeys viewerSide = keysOf(viewerKey, Role::Viewer, hostKey, knownSessionId);
        const SessionKeys hostSide = keysOf(hostKey, Role::Host, viewerKey, knownSessionId);
        // Both sides must reach identical keys and code, each from its own private key and the
        // other's point.
        for (const SessionKeys &keys : {viewerSide, hostSide}) {
            QCOMPARE(keys.viewerToHostKey().toHex(), viewerToHostKey.toHex());
            QCOMPARE(keys.hostToViewerKey().toHex(), hostToViewerKey.toHex());
            QCOMPARE(keys.sessionCode(), knownCode);
        }

        SessionCipher viewer(viewerSide, Role::Viewer);
        SessionCipher host(hostSide, Role::Host);
        // Each seal is compared with the independent result and then opened once by the other
        // side; opening the same bytes again would be dropped as replayed.
        QCOMPARE(viewer.seal(Kind::InputEvent, inputPayload).toHex(), sealedInput.toHex());
        QCOMPARE(host.open(Kind::InputEvent, sealedInput).payload, inputPayload);
        QCOMPARE(host.seal(Kind::QualityModeUpdate, qualityPayload).toHex(), sealedQuality.toHex());
        QCOMPARE(viewer.open(Kind::QualityModeUpdate, sealedQuality).payload, qualityPayload);
    }

    void freshKeysSealAndOpenBothWays()
    {
        // Random keys and a random session id: this checks the round trip rather than fixed
        // answers.
        const std::optional<EphemeralKey> viewerKey = EphemeralKey::generate();
        const std::optional<EphemeralKey> hostKey = EphemeralKey::generate();
        QVERIFY(viewerKey && hostKey);
        QVERIFY(viewerKey->publicPoint() != hostKey->publicPoint());
        const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        SessionCipher viewer(keysOf(*viewerKey, Role::Viewer, *hostKey, sessionId), Role::Viewer);
        SessionCipher host(keysOf(*hostKey, Role::Host, *viewerKey, sessionId), Role::Host);

        // The largest frame the relay takes still seals and opens.
        const QByteArray frame(qsizetype(maxFrameMessageBytes), 'f');
        const QList<std::pair<Kind, QByteArray>> toHost = {
            {Kind::InputEvent, inputPayload}, {Kind::PermissionUpdate, QByteArray()}, {Kind::InputEvent, "{}"}};
        const QList<std::pair<Kind, QByteArray>> toViewer = {
            {Kind::ScreenFrame, frame}, {Kind::QualityModeUpdate, qualityPayload}};
        // Interleaves directions: the viewer sends three messages and the host answers the first
        // two, showing each direction's counter starts at 1 and advances by one whatever the other
        // does.
        for (quint64 counter = 1; counter <= 3; ++counter) {
            const auto &[kind, payload] = toHost.at(counter - 1);
            const QByteArray sealed = viewer.seal(kind, payload);
            QCOMPARE(counterOf(sealed), counter);
            // Sealing adds the same fixed overhead, counter plus tag, whatever the kind and
            // length, including an empty payload.
            QCOMPARE(sealed.size(), payload.size() + SessionCipher::overhead);
            QCOMPARE(host.open(kind, sealed).payload, payload);
            if (counter <= 2) {
                const auto &[backKind, backPayload] = toViewer.at(counter - 1);
                const QByteArray back = host.seal(backKind, backPayload);
                QCOMPARE(counterOf(back), counter);
                QCOMPARE(viewer.open(backKind, back).payload, backPayload);
            }
        }
    }

    void receiverDropsWhatItMustNotTrust_data()
    {
        // Each row names which of the viewer's three sealed messages the host opened beforehand,
        // the bytes given, the kind claimed, the expected Drop, and which sealed message must
        // still open afterwards.
        QTest::addColumn<QList<int>>("openedBefore");
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Drop>("drop");
        QTest::addColumn<int>("nextGood");

        KnownSession session;
        const QList<QByteArray> sealed = session.sealedByViewer();
        const QByteArray first = sealed.at(0);
        const qsizetype last = first.size() - 1;
        const QByteArray ownDirection = session.host.seal(Kind::InputEvent, KnownSession::payload(0));
        // One byte over the kind's limit for sealed data; it must be rejected as Malformed rather
        // than fail authentication.
        const QByteArray oversize(qsizetype(SessionCipher::maxSealedBytes(Kind::InputEvent)) + 1, '\0');

        // The byte right after the counter is ciphertext, which the tag covers.
        QTest::newRow("bit in ciphertext") << QList<int>{} << flipped(first, SessionCipher::counterSize)
                                           << Kind::InputEvent << Drop::NotAuthentic << 0;
        QTest::newRow("bit in tag") << QList<int>{} << flipped(first, last) << Kind::InputEvent << Drop::NotAuthentic
                                    << 0;
        // A forged high counter must not move the window on.
        QTest::newRow("bit in counter") << QList<int>{} << flipped(first, 0, char(0x80)) << Kind::InputEvent
                                        << Drop::NotAuthentic << 0;
        // The kind is part of the additional data, so opening under another kind fails
        // authentication even with the right key and counter.
        QTest::newRow("sealed as another kind") << QList<int>{} << first << Kind::PermissionUpdate
                                                << Drop::NotAuthentic << 0;
        // Sealed by the host under the host-to-viewer key, so the host must not accept it back.
        QTest::newRow("reflected to its sender") << QList<int>{} << ownDirection << Kind::InputEvent
                                                 << Drop::NotAuthentic << 0;
        // The same message opened twice: the second open is Replayed, and message 1 still opens
        // after it.
        QTest::newRow("replayed") << QList<int>{0} << first << Kind::InputEvent << Drop::Replayed << 1;
        // Once counter 2 is accepted, counter 1 counts as a replay, not a late delivery.
        QTest::newRow("older after newer") << QList<int>{1} << first << Kind::InputEvent << Drop::Replayed << 2;
        // One byte short still holds a counter and part of a tag, so it fails as NotAuthentic, not
        // Malformed.
        QTest::newRow("tag cut short") << QList<int>{} << first.chopped(1) << Kind::InputEvent << Drop::NotAuthentic
                                       << 0;
        // Fewer than overhead bytes cannot hold counter and tag, so this counts as Malformed.
        QTest::newRow("shorter than counter and tag")
            << QList<int>{} << first.left(SessionCipher::overhead - 1) << Kind::InputEvent << Drop::Malformed << 0;
        QTest::newRow("empty") << QList<int>{} << QByteArray() << Kind::InputEvent << Drop::Malformed << 0;
        QTest::newRow("over the kind's limit") << QList<int>{} << oversize << Kind::InputEvent << Drop::Malformed << 0;
        // SessionEnded is not a sealed kind, so opening it is Malformed whatever the bytes.
        QTest::newRow("kind that travels readable") << QList<int>{} << first << Kind::SessionEnded << Drop::Malformed
                                                    << 0;
    }

    void receiverDropsWhatItMustNotTrust()
    {
        QFETCH(QList<int>, openedBefore);
        QFETCH(QByteArray, given);
        QFETCH(Kind, kind);
        QFETCH(Drop, drop);
        QFETCH(int, nextGood);

        KnownSession session;
        const QList<QByteArray> sealed = session.sealedByViewer();
        for (const int index : openedBefore)
            QVERIFY(session.host.open(Kind::InputEvent, sealed.at(index)).payload);

        const SessionCipher::Opened opened = session.host.open(kind, given);
        QVERIFY(!opened.payload);
        QCOMPARE(opened.drop, drop);
        // The next good message must still open, so a refused message left the receiver's counter
        // state unchanged.
        QCOMPARE(session.host.open(Kind::InputEvent, sealed.at(nextGood)).payload, KnownSession::payload(nextGood));
    }

    void senderRefusesWhatTheReceiverWouldDrop()
    {
        KnownSession session;
        // Sealing refuses what opening would call Malformed: a kind that is not sealed and a
        // payload over the limit, each with an empty result.
        QVERIFY(session.viewer.seal(Kind::SessionEnded, "{}").isEmpty());
        const QByteArray overLimit(qsizetype(maxMessageBytes(Kind::InputEvent)) + 1, 'x');
        QVERIFY(session.viewer.seal(Kind::InputEvent, overLimit).isEmpty());
        // A refusal spends no counter.
        QCOMPARE(counterOf(session.viewer.seal(Kind::InputEvent, "{}")), quint64(1));
    }

    void agreementRefusesWhatIsNotAPoint_data()
    {
        // Each row must be refused both by EphemeralKey::agree, with an empty secret, and by
        // SessionKeys::agree, with no keys.
        QTest::addColumn<QByteArray>("point");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte short") << hostPoint.chopped(1);
        QTest::newRow("one byte long") << hostPoint + '\0';
        // The compressed form is a 0x02 prefix and X alone, 33 bytes; only the 65-byte
        // uncompressed form is taken.
        QTest::newRow("compressed form") << QByteArray(1, '\x02') + hostPoint.mid(1, 32);
        QTest::newRow("first byte 0x02") << QByteArray(1, '\x02') + hostPoint.mid(1);
        QTest::newRow("first byte 0x00") << QByteArray(1, '\0') + hostPoint.mid(1);
        // A single zero byte is the SEC 1 encoding of the point at infinity.
        QTest::newRow("infinity") << QByteArray(1, '\0');
        QTest::newRow("all zeros") << QByteArray(65, '\0');
        QTest::newRow("origin") << QByteArray(1, '\x04') + QByteArray(64, '\0');
        QTest::newRow("off the curve") << flipped(hostPoint, hostPoint.size() - 1);
        // Coordinates of all 0xff bytes exceed the field prime, so they are not field elements at
        // all.
        QTest::newRow("coordinates past the field") << QByteArray(1, '\x04') + QByteArray(64, '\xff');
    }

    void agreementRefusesWhatIsNotAPoint()
    {
        QFETCH(QByteArray, point);
        const EphemeralKey viewerKey = keyFrom(viewerScalar);
        QVERIFY(viewerKey.agree(point).isEmpty());
        QVERIFY(!SessionKeys::agree(viewerKey, Role::Viewer, point, knownSessionId));
    }

    void sessionCodeDependsOnSessionAndBothKeys()
    {
        const EphemeralKey viewerKey = keyFrom(viewerScalar);
        const EphemeralKey hostKey = keyFrom(hostScalar);
        const EphemeralKey otherKey = keyFrom(otherScalar);
        // Returns the code only when both sides compute the same one; for base, an empty result
        // fails the six-digit check.
        const auto code = [](const EphemeralKey &viewer, const EphemeralKey &host, const QString &sessionId) {
            const QString fromViewer = keysOf(viewer, Role::Viewer, host, sessionId).sessionCode();
            const QString fromHost = keysOf(host, Role::Host, viewer, sessionId).sessionCode();
            return fromViewer == fromHost ? fromViewer : QString();
        };

        const QString base = code(viewerKey, hostKey, knownSessionId);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(base).hasMatch());
        QVERIFY(code(viewerKey, hostKey, QStringLiteral("another-session")) != base);
        QVERIFY(code(otherKey, hostKey, knownSessionId) != base);
        QVERIFY(code(viewerKey, otherKey, knownSessionId) != base);
        // The roles are part of the derivation: swapping them is another session.
        QVERIFY(code(hostKey, viewerKey, knownSessionId) != base);
    }

    void signedTextsAreTheAgreedBytes()
    {
        // Fields follow a fixed prefix and a role line, so a viewer text and a host text already
        // differ at the second line; the points are signed as their Base64 text.
        QCOMPARE(SignedKeyText::viewerKeyText(QStringLiteral("482 913 775"), QStringLiteral("123456789"),
                                              QStringLiteral("BFqD/w==")),
                 QByteArray("corvane-e2e-v1\nviewer\n482 913 775\n123456789\nBFqD/w=="));
        QCOMPARE(SignedKeyText::hostKeyText(knownSessionId, QStringLiteral("BFqD/w=="), QStringLiteral("BNZC+A==")),
                 QByteArray("corvane-e2e-v1\nhost\n5f0c7a2e-3b41-4d8e-9a6f-1c2b3d4e5f60\nBFqD/w==\nBNZC+A=="));
    }

    void fingerprintOfAKnownKey()
    {
        // A public blob made of the fixed eight-byte header named above and the point without its
        // leading format byte, X then Y.
        QByteArray blob = QByteArray::fromHex("4543533120000000") + viewerPoint.mid(1);
        QCOMPARE(KeyFingerprint::text(blob), viewerFingerprint);
        // A blob one byte short gives empty text instead of a fingerprint.
        QVERIFY(KeyFingerprint::text(blob.chopped(1)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(E2eCryptoTest)
#include "tst_protocol_e2e.moc"
