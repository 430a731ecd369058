/*
 * Tests DeviceIdentity and DeviceKeyGenerator. Known-answer checks cover the public id and
 * fingerprint derivations. Generated key blobs are checked for their layout, with OpenSSL P-256
 * used to confirm the private scalar gives the stored public point. Identities are persisted
 * through ConfigStore: device.public_id and the other plain values, plus the device.private_key
 * secret. loadOrCreate reuses a stored identity, and it makes a new one when the private key is
 * missing.
 */
#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "storage/devicekeygenerator.h"
#include "storage/deviceidentity.h"
#include "tempprofile.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

using namespace mirel;
using namespace mirel::testsupport;

namespace {

// True when X and Y of the blob are d times the P-256 generator.
bool privateKeyMatchesPublicKey(const QByteArray &privateBlob)
{
    // Reads a 32-byte big-endian number at offset; the blob must be at least 104 bytes long.
    auto bn = [&](int offset) {
        return BN_bin2bn(reinterpret_cast<const unsigned char *>(privateBlob.constData()) + offset, 32, nullptr);
    };
    EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    EC_POINT *point = EC_POINT_new(group);
    // X, Y and the scalar d follow an 8-byte header at offsets 8, 40 and 72, ending at byte 104.
    BIGNUM *x = bn(8), *y = bn(40), *d = bn(72), *px = BN_new(), *py = BN_new();
    // With only the scalar given, EC_POINT_mul computes d times the generator. A zero d gives the
    // point at infinity, whose affine coordinates fail, so the result is false.
    const bool ok = EC_POINT_mul(group, point, d, nullptr, nullptr, nullptr) == 1
                    && EC_POINT_get_affine_coordinates(group, point, px, py, nullptr) == 1
                    && BN_cmp(x, px) == 0 && BN_cmp(y, py) == 0;
    // Every number is freed whether or not the check passed.
    for (BIGNUM *number : {x, y, d, px, py})
        BN_free(number);
    EC_POINT_free(point);
    EC_GROUP_free(group);
    return ok;
}

} // namespace

class DeviceIdentityTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ConfigStore> openStore()
    {
        // Each call opens a new store on the same files, so it sees only what earlier stores
        // saved. The load result is not checked.
        auto store = std::make_unique<ConfigStore>(dir->path() + QStringLiteral("/config.json"),
                                                   dir->path() + QStringLiteral("/secret.key"));
        store->load();
        return store;
    }
    QString clientLog() const { return dir->path() + QStringLiteral("/logs/client.log"); }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        ClientLog::initialize(dir->path());
    }

    void derivationMatchesKnownAnswer()
    {
        // Magic, length 32, X = 01..20, Y = 65..84; expected values computed independently.
        const QByteArray blob = QByteArray::fromHex(
            "45435331200000000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
            "65666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f8081828384");
        // The blob is a public blob whose expected id and fingerprint are fixed known answers.
        QCOMPARE(DeviceIdentity::derivePublicId(blob), QStringLiteral("835 355 274"));
        const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
        QCOMPARE(DeviceIdentity::deriveFingerprint(digest), QStringLiteral("3A5D:5FCB:D7C3:3E4D:7C48:0E5D:14E3:2DAF"));
        // Four digest bytes give two four-hex-digit groups, matching the start of the full
        // fingerprint.
        QCOMPARE(DeviceIdentity::deriveFingerprint(digest.left(4)), QStringLiteral("3A5D:5FCB"));
    }

    void generatedBlobsHaveThePortableLayout()
    {
        const auto blobs = DeviceKeyGenerator::generate();
        QVERIFY(blobs);
        QCOMPARE(blobs->publicBlob.size(), 72);
        QCOMPARE(blobs->privateBlob.size(), 104);
        QCOMPARE(qFromLittleEndian<quint32>(blobs->publicBlob.constData()), 0x31534345u);
        QCOMPARE(qFromLittleEndian<quint32>(blobs->privateBlob.constData()), 0x32534345u);
        // The second header field is the 32-byte coordinate length.
        QCOMPARE(qFromLittleEndian<quint32>(blobs->publicBlob.constData() + 4), 32u);
        // The 64 coordinate bytes after each header are identical, so the private blob carries the
        // same public point.
        QCOMPARE(blobs->privateBlob.left(72).mid(8), blobs->publicBlob.mid(8));
        QVERIFY(privateKeyMatchesPublicKey(blobs->privateBlob));
    }

    void createdIdentityIsStoredAndLoaded()
    {
        QString createdId;
        {
            auto store = openStore();
            DeviceIdentity identity(store.get());
            // A fresh store holds no identity, so load fails and loadOrCreate must create one.
            QVERIFY(!identity.load());
            QVERIFY(identity.loadOrCreate());
            createdId = identity.publicId();
            QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{3} \d{3} \d{3}$)")).match(createdId).hasMatch());
            // 39 characters is eight groups of four plus seven colons.
            QCOMPARE(identity.fingerprint().size(), 39);
            // The stored public key derives back to the same id.
            QCOMPARE(DeviceIdentity::derivePublicId(QByteArray::fromBase64(identity.publicKeyBase64().toLatin1())), createdId);
        }
        auto store = openStore();
        QCOMPARE(store->value(QStringLiteral("device.public_id")).toString(), createdId);
        // The 104 zero bytes used as a fallback keep the helper within bounds and make it return
        // false.
        QVERIFY(privateKeyMatchesPublicKey(store->readSecret(QStringLiteral("device.private_key")).value_or(QByteArray(104, 0))));
        DeviceIdentity reloaded(store.get());
        QVERIFY(reloaded.loadOrCreate());
        QCOMPARE(reloaded.publicId(), createdId);
        // One creation message shows that the reload reused the stored identity.
        QCOMPARE(countMessages(clientLog(), QStringLiteral("Created device identity.")), 1);
    }

    void missingPrivateKeyMakesANewIdentity()
    {
        auto store = openStore();
        // The public values are present but the private key is not, so they must not be reused.
        store->setValue(QStringLiteral("device.public_id"), QStringLiteral("111 111 111"));
        store->setValue(QStringLiteral("device.fingerprint"), QStringLiteral("AAAA"));
        store->setValue(QStringLiteral("device.public_key"), QStringLiteral("AAAA"));
        DeviceIdentity identity(store.get());
        QVERIFY(identity.loadOrCreate());
        QVERIFY(identity.publicId() != QStringLiteral("111 111 111"));
        // A newly opened store reads the new id, so loadOrCreate saved it.
        QCOMPARE(openStore()->value(QStringLiteral("device.public_id")).toString(), identity.publicId());
    }
};

int runDeviceIdentityTest(int argc, char **argv)
{
    DeviceIdentityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "deviceidentitytest.moc"
