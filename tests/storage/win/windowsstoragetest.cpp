// Secrets, keys and the stored identity with the system's own DPAPI and CNG.
#include "protocol/deviceid.h"
#include "protocol/p256ecdsa.h"
#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "storage/deviceidentity.h"
#include "storage/devicekeygenerator.h"
#include "storage/secretprotector.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace mirel;
using mirel::protocol::P256Ecdsa;

// Qt Test calls init() before every private slot, so each case below starts with its own empty
// temporary directory and a config path that does not exist yet.
class WindowsStorageTest : public QObject {
    Q_OBJECT
private:
    // Replaced in each init(); destroying the previous QTemporaryDir removes that case's directory
    // and everything written into it.
    std::unique_ptr<QTemporaryDir> dir;

    QString configPath() const { return dir->path() + QStringLiteral("/config.json"); }
    // Every call makes a new ConfigStore and loads it from disk, so a second call sees only what
    // an earlier store actually wrote to the file, never in-memory state.
    std::unique_ptr<ConfigStore> openStore() const
    {
        auto store = std::make_unique<ConfigStore>(configPath());
        store->load();
        return store;
    }
    // Reads config.json directly, bypassing ConfigStore, so a test can see the raw stored form of
    // secrets; a missing file or an absent "secrets" member gives an empty object.
    QJsonObject storedSecrets() const
    {
        QFile file(configPath());
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("secrets")).toObject();
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        ClientLog::initialize(dir->path());
    }

    void dataProtectionOpensOnlyWhatItSealed()
    {
        const auto protector = SecretProtector::create();
        // Built with an explicit length of 9 so the control bytes are kept, which checks the round
        // trip on raw bytes rather than only on text.
        const QByteArray secret("token-\x01\x02\x03", 9);
        const auto blob = protector->protect(secret, QStringLiteral("auth.token"));
        QVERIFY(blob);
        // The sealed blob must not carry the plaintext anywhere inside it.
        QVERIFY(!blob->contains(secret));
        QCOMPARE(protector->unprotect(*blob, QStringLiteral("auth.token")), secret);
        QVERIFY(protector->isCurrentForm(*blob));

        // What the system cannot open reads as absent.
        QVERIFY(!protector->unprotect(blob->left(blob->size() / 2), QStringLiteral("auth.token")));
        // An empty blob is refused as well, rather than opening to an empty secret.
        QVERIFY(!protector->unprotect(QByteArray(), QStringLiteral("auth.token")));
    }

    void storedSecretsAreBase64OfSealedBlobs()
    {
        const QByteArray token("bearer-token-of-ana");
        QVERIFY(openStore()->writeSecret(QStringLiteral("auth.token"), token));
        const QString stored = storedSecrets().value(QStringLiteral("auth.token")).toString();
        // AbortOnBase64DecodingErrors makes the decode fail, and the check below false, when the
        // stored string is not strict base64.
        const auto blob = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(blob);
        QVERIFY(!blob.decoded.contains(token));
        // A second store rereads the file, so this proves the secret survives a reload and opens
        // again.
        QCOMPARE(openStore()->readSecret(QStringLiteral("auth.token")), token);
    }

    void keysHaveTheSystemsBlobLayoutAndBelongTogether()
    {
        const auto blobs = DeviceKeyGenerator::generate();
        QVERIFY(blobs);
        // The sizes follow from the checks below: an 8-byte header (magic at offset 0, 32 at
        // offset 4), then 64 bytes that the private blob repeats at the same offset; the private
        // blob is 32 bytes longer.
        QCOMPARE(blobs->publicBlob.size(), 72);
        QCOMPARE(blobs->privateBlob.size(), 104);
        QCOMPARE(qFromLittleEndian<quint32>(blobs->publicBlob.constData()), P256Ecdsa::publicMagic);
        QCOMPARE(qFromLittleEndian<quint32>(blobs->privateBlob.constData()), P256Ecdsa::privateMagic);
        QCOMPARE(qFromLittleEndian<quint32>(blobs->publicBlob.constData() + 4), 32u);
        QCOMPARE(blobs->privateBlob.mid(8, 64), blobs->publicBlob.mid(8));
        // Only the private half of this very public key makes signatures it accepts.
        const QByteArray message("corvane-signaling-v1\n000 000 000\nnonce");
        QVERIFY(P256Ecdsa::verify(blobs->publicBlob, message, P256Ecdsa::sign(blobs->privateBlob, message)));
        const auto other = DeviceKeyGenerator::generate();
        // A second, independent key pair must not produce signatures the first public key accepts.
        QVERIFY(!P256Ecdsa::verify(blobs->publicBlob, message, P256Ecdsa::sign(other->privateBlob, message)));
    }

    void theStoredIdentityDerivesFromItsKey()
    {
        // The inner scope destroys the first store and identity, so everything after it reads only
        // what was persisted.
        QString createdId;
        {
            auto store = openStore();
            DeviceIdentity identity(store.get());
            QVERIFY(identity.loadOrCreate());
            createdId = identity.publicId();
        }
        auto store = openStore();
        const QByteArray publicBlob = QByteArray::fromBase64(store->value(QStringLiteral("device.public_key")).toString().toLatin1());
        QCOMPARE(store->value(QStringLiteral("device.public_id")).toString(), createdId);
        // The stored id must be recomputable from the stored public key, and the fingerprint from
        // that key's SHA-256.
        QCOMPARE(protocol::derivePublicId(publicBlob), createdId);
        QCOMPARE(store->value(QStringLiteral("device.fingerprint")).toString(),
                 DeviceIdentity::deriveFingerprint(QCryptographicHash::hash(publicBlob, QCryptographicHash::Sha256)));
        const auto privateBlob = store->readSecret(QStringLiteral("device.private_key"));
        QVERIFY(privateBlob);
        QCOMPARE(privateBlob->mid(8, 64), publicBlob.mid(8));

        // A second loadOrCreate on the same store must load rather than create: the same id, and a
        // base64 signature that verifies under the stored public key.
        DeviceIdentity reloaded(store.get());
        QVERIFY(reloaded.loadOrCreate());
        QCOMPARE(reloaded.publicId(), createdId);
        QVERIFY(P256Ecdsa::verify(publicBlob, "proof", QByteArray::fromBase64(reloaded.sign("proof").toLatin1())));
    }

    // Both builds derive the same from the same bytes.
    void derivationMatchesKnownAnswer()
    {
        const QByteArray blob = QByteArray::fromHex(
            "45435331200000000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
            "65666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f8081828384");
        // The id is three space-separated groups of three digits, as the expected value shows.
        QCOMPARE(DeviceIdentity::derivePublicId(blob), QStringLiteral("835 355 274"));
        QCOMPARE(DeviceIdentity::deriveFingerprint(QCryptographicHash::hash(blob, QCryptographicHash::Sha256)),
                 QStringLiteral("3A5D:5FCB:D7C3:3E4D:7C48:0E5D:14E3:2DAF"));
    }

    // A config.json the Linux build wrote (its secrets sealed with that
    // machine's key file): the settings carry over, the identity cannot.
    void aLinuxConfigKeepsItsSettingsAndGetsANewIdentity()
    {
        QFile fixture(QStringLiteral(":/linuxconfig.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QJsonObject linux = QJsonDocument::fromJson(fixture.readAll()).object();
        QFile::remove(configPath());
        QVERIFY(QFile::copy(QStringLiteral(":/linuxconfig.json"), configPath()));
        // A file copied out of a Qt resource is read-only, so owner read and write are restored to
        // let the store write back.
        QFile::setPermissions(configPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        auto store = openStore();
        QCOMPARE(store->value(QStringLiteral("device.name")).toString(), QStringLiteral("Front desk PC"));
        // The private key sealed on the other machine cannot be opened here and therefore reads as
        // absent.
        QVERIFY(!store->readSecret(QStringLiteral("device.private_key")));
        DeviceIdentity identity(store.get());
        QVERIFY(identity.loadOrCreate());
        QVERIFY(identity.publicId() != linux.value(QStringLiteral("device.public_id")).toString());

        // A fresh store checks that saving the new identity kept every listed setting and
        // persisted the new id and private key.
        const auto reread = openStore();
        for (const char *key : {"device.name", "server.base_url", "auth.email", "window.layout"})
            QCOMPARE(reread->value(QLatin1String(key)).toString(), linux.value(QLatin1String(key)).toString());
        QCOMPARE(reread->value(QStringLiteral("device.public_id")).toString(), identity.publicId());
        QVERIFY(reread->readSecret(QStringLiteral("device.private_key")));
    }
};

QTEST_GUILESS_MAIN(WindowsStorageTest)
#include "windowsstoragetest.moc"
