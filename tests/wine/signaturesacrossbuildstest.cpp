// The Windows build's CNG and the Linux build's OpenSSL agree: on device IDs,
// and each accepts the other's signatures and rejects forgeries of them.
#include "protocol/deviceid.h"
#include "protocol/p256ecdsa.h"
#include "storage/devicekeygenerator.h"

#include <QProcess>
#include <QtTest>

using namespace mirel;
using mirel::protocol::P256Ecdsa;

namespace {

// One run of the Windows probe under Wine; its single output line.
QString probe(const QStringList &arguments)
{
    QProcess process;
    // Stdout is kept apart from stderr, so the probe's single answer line is not mixed with
    // anything it writes to stderr.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(CORVANE_SOURCE_DIR "/scripts/wine-run"),
                  QStringList{QStringLiteral(CORVANE_WINDOWS_BUILD_DIR "/tests/protocol/win/corvane-signature-probe.exe")}
                      + arguments);
    // A hang past a minute, a crash or a non-zero exit yields a "failed:" string with stderr,
    // which fails the caller's comparison.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("failed: %1").arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Toggles the lowest bit of one byte of a copy, leaving the caller's signature intact; the index
// must lie inside the array.
QByteArray flipped(QByteArray bytes, int index)
{
    bytes[index] = char(bytes[index] ^ 0x01);
    return bytes;
}

} // namespace

class SignaturesAcrossBuildsTest : public QObject {
    Q_OBJECT
private:
    DeviceKeyBlobs keys;
    const QByteArray message = QByteArrayLiteral("corvane-signaling-v1\n032 497 898\nAAECAwQF");

private Q_SLOTS:
    void initTestCase()
    {
        // One key pair, made on the Linux side, is shared by every test; a failed generation stops
        // the whole case.
        const auto generated = DeviceKeyGenerator::generate();
        QVERIFY(generated);
        keys = *generated;
    }

    void bothBuildsDeriveTheSameId()
    {
        // The probe derives the ID from the same public blob; both outputs must be identical
        // strings.
        QCOMPARE(probe({QStringLiteral("id"), base64(keys.publicBlob)}), protocol::derivePublicId(keys.publicBlob));
    }

    void windowsSignaturesVerifyWithOpenSsl()
    {
        const QByteArray signature = QByteArray::fromBase64(
            probe({QStringLiteral("sign"), base64(keys.privateBlob), base64(message)}).toLatin1());
        // Checking the fixed size first catches malformed probe output before verification.
        QCOMPARE(signature.size(), P256Ecdsa::signatureSize);
        QVERIFY(P256Ecdsa::verify(keys.publicBlob, message, signature));
        // A changed message and a bit flipped at byte 40 must both be rejected.
        QVERIFY(!P256Ecdsa::verify(keys.publicBlob, message + "x", signature));
        QVERIFY(!P256Ecdsa::verify(keys.publicBlob, message, flipped(signature, 40)));
    }

    void openSslSignaturesVerifyOnWindows_data()
    {
        QTest::addColumn<bool>("genuine");
        QTest::addColumn<int>("flippedByte");
        // Index -1 leaves the signature as signed; the row names place byte 3 in r and byte 60 in
        // s.
        QTest::newRow("as made") << true << -1;
        QTest::newRow("r altered") << false << 3;
        QTest::newRow("s altered") << false << 60;
    }

    void openSslSignaturesVerifyOnWindows()
    {
        QFETCH(bool, genuine);
        QFETCH(int, flippedByte);
        QByteArray signature = P256Ecdsa::sign(keys.privateBlob, message);
        if (flippedByte >= 0)
            signature = flipped(signature, flippedByte);
        // The probe answers with the word valid or invalid.
        QCOMPARE(probe({QStringLiteral("verify"), base64(keys.publicBlob), base64(message), base64(signature)}),
                 genuine ? QStringLiteral("valid") : QStringLiteral("invalid"));
    }
};

QTEST_GUILESS_MAIN(SignaturesAcrossBuildsTest)
#include "signaturesacrossbuildstest.moc"
