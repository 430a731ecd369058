// The device signature: the texts both sides sign, and signatures that an
// independent implementation made and checks.
#include "protocol/deviceid.h"
#include "protocol/devicesignature.h"

#include <QTest>

using mirel::protocol::DeviceSignature;

namespace {

// A fixed P-256 key, and a signature of challengeText made with it by an
// independent ECDSA implementation (not OpenSSL's signing path).
const QByteArray publicBlob = QByteArray::fromBase64(
    "RUNTMSAAAABg/tS6JVqdMclh63TGNW1owEm4kjth+mzmaWIuYPKftnkD/hAIuLyZpBrp6VYovGTy8bIMLX6fUXejwpTURiKZ");
// Used only for signing; rows further down check that it is refused as a public key, and that the
// public blob, or this blob cut to 100 bytes, is refused as a private key.
const QByteArray privateBlob = QByteArray::fromBase64(
    "RUNTMiAAAABg/tS6JVqdMclh63TGNW1owEm4kjth+mzmaWIuYPKftnkD/hAIuLyZpBrp6VYovGTy8bIMLX6fUXejwpTURiKZya+p2EW6dRZ"
    "rXCFXZ7HWk05Qw9s26JsSe4piKxIPZyE=");
// Made outside this code, so a pass shows the verifier accepts the raw r || s encoding another
// implementation emits, not just its own output.
const QString foreignSignature = QStringLiteral(
    "GeR2o7AjJGtJk4CWEEkND1l93vPCkPFzdzmISj5O3ET3xy6GnQ+vOlgJuCiWan9bcBtGg2kfWvaV3FfqFbahTQ==");
// The nonce enters the challenge as its Base64 text, not decoded; the first test expects it
// appended through toLatin1.
const QString nonce = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

// Every test signs or checks these exact bytes, and foreignSignature was made over them, so any
// change to the challenge format also breaks aSignatureMadeElsewhereVerifies.
QByteArray challengeText()
{
    return DeviceSignature::signalingChallengeText(QStringLiteral("482 913 775"), nonce);
}

} // namespace

class ProtocolTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pins each signed text byte for byte: a fixed prefix naming purpose and version, then the
    // fields each on its own line, with no newline after the last field. A change on either side
    // breaks every signature between builds.
    void signedTextsAreExactlyTheAgreedBytes()
    {
        QCOMPARE(challengeText(), QByteArray("corvane-signaling-v1\n482 913 775\n") + nonce.toLatin1());
        // The path is signed exactly as given, percent-encoding included, so both sides must sign
        // the raw request target rather than a decoded one; even an empty body adds a final line.
        QCOMPARE(DeviceSignature::httpRequestText("GET", "/api/sessions/history?device_id=482%20913%20775",
                                                  QStringLiteral("2026-12-13T04:00:00.000Z"), QByteArray()),
                 QByteArray("corvane-http-v1\nGET\n/api/sessions/history?device_id=482%20913%20775\n"
                            "2026-12-13T04:00:00.000Z\n"
                            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    // Both builds run this: the same key gives the same ID wherever it was made.
    void theIdOfAFixedKeyIsKnown()
    {
        // The ID comes out as three groups of three digits separated by spaces, the same form as
        // the device ID inside the challenge text.
        QCOMPARE(mirel::protocol::derivePublicId(publicBlob), QStringLiteral("032 497 898"));
    }

    void aSignatureMadeElsewhereVerifies()
    {
        QVERIFY(DeviceSignature::verifyBase64(publicBlob, challengeText(), foreignSignature));
    }

    void ownSignaturesAreRawRAndSAndVerify()
    {
        // sign returns raw r || s of signatureSize bytes, not DER; the DER row in forgeriesFail
        // shows the verifier refuses the other encoding.
        const QByteArray signature = DeviceSignature::sign(privateBlob, challengeText());
        QCOMPARE(signature.size(), DeviceSignature::signatureSize);
        QVERIFY(DeviceSignature::verify(publicBlob, challengeText(), signature));
        // ECDSA signs with a fresh random k: two signatures differ, both verify.
        QVERIFY(DeviceSignature::sign(privateBlob, challengeText()) != signature);
    }

    // Each row is a key, message and Base64 signature that must be refused; the first three rows
    // each change one thing from the good triple of aSignatureMadeElsewhereVerifies.
    void forgeriesFail_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("signature");
        const QByteArray message = challengeText();
        QByteArray flipped = QByteArray::fromBase64(foreignSignature.toLatin1());
        // Byte 40 lies in the second 32-byte half, s, of the r || s signature; one bit there must
        // invalidate it.
        flipped[40] = char(flipped[40] ^ 0x01);
        QByteArray otherKey = publicBlob;
        otherKey[20] = char(otherKey[20] ^ 0x01); // no longer a point on the curve
        QTest::newRow("other message") << publicBlob << QByteArray(message + "x") << foreignSignature;
        QTest::newRow("one bit of s flipped") << publicBlob << message << QString::fromLatin1(flipped.toBase64());
        QTest::newRow("DER instead of r || s") << publicBlob << message
                                                << QStringLiteral("MEUCIBnkdqOwIyRrSZOAlhBJDQ9Zfd7zwpDxc3c5iEo+TtxEAiEA98cuhp0Pr"
                                                                  "zpYCbgolmp/W3AbRoNpH1r2ldxX6hW2oU0=");
        QTest::newRow("key off the curve") << otherKey << message << foreignSignature;
        QTest::newRow("private blob as public key") << privateBlob << message << foreignSignature;
        QTest::newRow("empty") << publicBlob << message << QString();
        QTest::newRow("not Base64") << publicBlob << message << QStringLiteral("!!!!");
        // Sixty-four zero bytes give r = s = 0, which ECDSA verification always refuses because
        // both must lie in 1..n-1.
        QTest::newRow("all zero") << publicBlob << message << QString::fromLatin1(QByteArray(64, '\0').toBase64());
    }

    void forgeriesFail()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        QFETCH(QString, signature);
        QVERIFY(!DeviceSignature::verifyBase64(key, message, signature));
    }

    void signingNeedsAWholePrivateBlob()
    {
        // Both a public blob and a truncated private blob make sign return an empty array instead
        // of a signature, so callers must check for empty.
        QVERIFY(DeviceSignature::sign(publicBlob, challengeText()).isEmpty());
        QVERIFY(DeviceSignature::sign(privateBlob.left(100), challengeText()).isEmpty());
    }

    // The five-minute bound is inclusive and counted in milliseconds: 300 s ahead is fresh, 300.5
    // s ahead is not, so it is not rounded to whole seconds.
    void timesOutsideFiveMinutesAreStale_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("fresh");
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-13T04:00:00.000Z"), Qt::ISODateWithMs);
        QTest::newRow("now") << DeviceSignature::timeText(now) << true;
        QTest::newRow("300 s ahead") << DeviceSignature::timeText(now.addSecs(300)) << true;
        QTest::newRow("301 s behind") << DeviceSignature::timeText(now.addSecs(-301)) << false;
        QTest::newRow("301 s ahead") << DeviceSignature::timeText(now.addSecs(301)) << false;
        QTest::newRow("300.5 s ahead") << DeviceSignature::timeText(now.addMSecs(300500)) << false;
        // A time without the Z suffix is refused rather than read as local time, so only UTC
        // stamps count.
        QTest::newRow("local time, no Z") << QStringLiteral("2026-12-13T04:00:00.000") << false;
        QTest::newRow("garbage") << QStringLiteral("yesterday") << false;
    }

    void timesOutsideFiveMinutesAreStale()
    {
        QFETCH(QString, time);
        QFETCH(bool, fresh);
        // The same fixed now as in the data rows is passed in, so the result does not depend on
        // the clock.
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-13T04:00:00.000Z"), Qt::ISODateWithMs);
        QCOMPARE(DeviceSignature::isFreshTime(time, now), fresh);
    }
};

QTEST_GUILESS_MAIN(ProtocolTest)
#include "tst_protocol.moc"
