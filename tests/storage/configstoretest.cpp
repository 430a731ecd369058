/*
 * Tests ConfigStore, which keeps a JSON document in a config file and encrypts entries under its
 * "secrets" member with a key kept in a separate file. Each test gets a fresh directory, and the
 * helpers read and write the raw file past the store to check or tamper with what it saved. load
 * must run before values are read. setValue changes only memory until save, while writeSecret
 * reaches the file by itself. Stored secrets are base64 blobs whose first byte is a version:
 * version 1 is built here with a fixed associated string, and save rewrites such blobs as version
 * 2, which is bound to the secret's name.
 */
#include "storage/clientlog.h"
#include "storage/configstore.h"
#include "tempprofile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <openssl/evp.h>
#include <sys/resource.h>

using namespace mirel;
using namespace mirel::testsupport;

class ConfigStoreTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> dir;
    // The config file and the key sit in separate subfolders, so each folder's permissions can be
    // checked on its own.
    QString configPath() const { return dir->path() + QStringLiteral("/data/config.json"); }
    QString keyPath() const { return dir->path() + QStringLiteral("/keys/secret.key"); }
    QString clientLog() const { return dir->path() + QStringLiteral("/logs/client.log"); }
    // Parses the file directly, bypassing the store; an unparsable file yields an empty object.
    QJsonObject fileObject() const { return QJsonDocument::fromJson(readFile(configPath())).object(); }
    // Overwrites the file with root. A failed QVERIFY here returns only from this helper, and the
    // calling test then carries on.
    void writeObject(const QJsonObject &root) const
    {
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(root).toJson());
    }

    // The earlier stored form, made the way earlier builds made it: version
    // 1, AES-256-GCM with the fixed associated data "CorvaneSecret".
    static QByteArray earlierFormBlob(const QByteArray &key, const QByteArray &plain)
    {
        // A fixed 12-byte nonce keeps this blob deterministic.
        const QByteArray nonce(12, '\x07');
        QByteArray cipher(plain.size(), '\0');
        QByteArray tag(16, '\0');
        const QByteArray aad("CorvaneSecret");
        auto *context = EVP_CIPHER_CTX_new();
        int length = 0;
        const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
        const auto *n = reinterpret_cast<const unsigned char *>(nonce.constData());
        EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, k, n);
        // A null output buffer makes GCM authenticate the associated data without encrypting it,
        // and that must come before the plaintext update.
        EVP_EncryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char *>(aad.constData()), int(aad.size()));
        EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(cipher.data()), &length,
                          reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()));
        // GCM emits no bytes here; the offset by length only keeps the call well formed.
        EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char *>(cipher.data()) + length, &length);
        // The tag can be read only after the final call.
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
        EVP_CIPHER_CTX_free(context);
        // The layout is version byte, nonce, ciphertext, then 16-byte tag; for "token" that is 1 +
        // 12 + 5 + 16 = 34 bytes.
        return QByteArray(1, '\x01') + nonce + cipher + tag;
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        ClientLog::initialize(dir->path());
    }

    // Loading a missing file succeeds and writes an empty document.
    void firstLoadCreatesEmptyDocument()
    {
        ConfigStore store(configPath(), keyPath());
        QVERIFY(store.load());
        QCOMPARE(fileObject(), QJsonObject());
    }

    void valuesRoundTripAndUnknownMembersSurvive()
    {
        QDir().mkpath(QFileInfo(configPath()).absolutePath());
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The members are unknown to the store: one nested object and one explicit null.
        file.write(R"({"future.setting": {"a": [1, 2]}, "nulled": null})");
        file.close();

        ConfigStore store(configPath(), keyPath());
        QVERIFY(store.load());
        QCOMPARE(store.value(QStringLiteral("absent"), 7).toInt(), 7);
        // A member present as null comes back as null; only an absent member gets the default.
        QVERIFY(store.value(QStringLiteral("nulled"), 7).isNull());
        store.setValue(QStringLiteral("device.name"), QStringLiteral("Desk"));
        // setValue alone has not touched the file.
        QVERIFY(!fileObject().contains(QStringLiteral("device.name"))); // not saved yet
        QVERIFY(store.save());

        const QByteArray text = readFile(configPath());
        // The saved text is indented by four spaces, as QJsonDocument's indented form writes it.
        QVERIFY(text.contains("\n    \"device.name\": \"Desk\""));
        // The unknown nested member survives the store's save unchanged.
        QCOMPARE(fileObject().value(QStringLiteral("future.setting")).toObject().value(QStringLiteral("a")).toArray().size(), 2);
    }

    void secretsAreProtectedAndReadBack()
    {
        // Embedded NUL and high bytes; the length comes from the literal itself.
        static constexpr char raw[] = "the private key \x00\x01\xff bytes";
        // Subtracting 1 drops the literal's terminating NUL. Building from raw alone would stop at
        // the embedded NUL.
        const QByteArray plain(raw, sizeof(raw) - 1);
        {
            ConfigStore store(configPath(), keyPath());
            QVERIFY(store.load());
            QVERIFY(store.writeSecret(QStringLiteral("device.private_key"), plain));
        }
        // The store's scope has ended, so this reads what writeSecret itself saved.
        const QString stored = fileObject().value(QStringLiteral("secrets")).toObject()
                                   .value(QStringLiteral("device.private_key")).toString();
        // Decoding aborts on any non-base64 character, and the result converts to false when it
        // does.
        const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        // Neither the decoded blob nor the file text holds the plaintext bytes.
        QVERIFY(!decoded.decoded.contains(plain));
        QVERIFY(!readFile(configPath()).contains(plain));

        ConfigStore reopened(configPath(), keyPath());
        QVERIFY(reopened.load());
        QCOMPARE(reopened.readSecret(QStringLiteral("device.private_key")).value_or(QByteArray()), plain);

        // The key is private to the user.
        QCOMPARE(QFileInfo(keyPath()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser), QFile::Permissions());
        // No one but the owner may list or enter the key's folder.
        QCOMPARE(QFileInfo(QFileInfo(keyPath()).absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther), QFile::Permissions());
    }

    void unreadableSecretsReadAsAbsent()
    {
        ConfigStore store(configPath(), keyPath());
        QVERIFY(store.load());
        QVERIFY(store.writeSecret(QStringLiteral("auth.token"), "token"));

        // Uses the same config with a different key file, so the stored blob cannot be decrypted.
        ConfigStore otherUser(configPath(), dir->path() + QStringLiteral("/other/secret.key"));
        QVERIFY(otherUser.load());
        QVERIFY(!otherUser.readSecret(QStringLiteral("auth.token")));

        // A tampered blob does not authenticate.
        QJsonObject root = fileObject();
        QJsonObject secrets = root.value(QStringLiteral("secrets")).toObject();
        QByteArray blob = QByteArray::fromBase64(secrets.value(QStringLiteral("auth.token")).toString().toLatin1());
        // Flipping the lowest bit of the last byte alters the tag, so authentication fails.
        blob[blob.size() - 1] = char(blob.back() ^ 1);
        secrets.insert(QStringLiteral("auth.token"), QString::fromLatin1(blob.toBase64()));
        // Adds an entry that is not valid base64, which must also read as absent.
        secrets.insert(QStringLiteral("junk"), QStringLiteral("not base64 !"));
        root.insert(QStringLiteral("secrets"), secrets);
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(root).toJson());
        file.close();

        ConfigStore tampered(configPath(), keyPath());
        QVERIFY(tampered.load());
        QVERIFY(!tampered.readSecret(QStringLiteral("auth.token")));
        QVERIFY(!tampered.readSecret(QStringLiteral("junk")));
        QVERIFY(!tampered.readSecret(QStringLiteral("missing")));
        // Reading undecryptable secrets must not log the protect-failure message.
        QCOMPARE(countMessages(clientLog(), QStringLiteral("DPAPI protect failed for secret key.")), 0);
    }

    // Each secret is bound to its name: moving one stored blob under another
    // name (an attacker who can write config.json) does not decrypt.
    void swappedSecretsDoNotDecrypt()
    {
        ConfigStore store(configPath(), keyPath());
        QVERIFY(store.load());
        QVERIFY(store.writeSecret(QStringLiteral("device.private_key"), "private"));
        QVERIFY(store.writeSecret(QStringLiteral("auth.token"), "token"));
        QJsonObject root = fileObject();
        QJsonObject secrets = root.value(QStringLiteral("secrets")).toObject();
        const QJsonValue key = secrets.value(QStringLiteral("device.private_key"));
        // The two stored blobs are exchanged between names before the file is rewritten.
        secrets.insert(QStringLiteral("device.private_key"), secrets.value(QStringLiteral("auth.token")));
        secrets.insert(QStringLiteral("auth.token"), key);
        root.insert(QStringLiteral("secrets"), secrets);
        writeObject(root);

        ConfigStore swapped(configPath(), keyPath());
        QVERIFY(swapped.load());
        QVERIFY(!swapped.readSecret(QStringLiteral("device.private_key")));
        QVERIFY(!swapped.readSecret(QStringLiteral("auth.token")));
    }

    // A secret stored by an earlier build (no name bound) is still read, and
    // the next save stores it bound to its name.
    void earlierFormIsReadAndRewritten()
    {
        ConfigStore store(configPath(), keyPath());
        QVERIFY(store.load());
        // Writing any secret makes the key file exist, so its raw bytes can build a version 1
        // blob.
        QVERIFY(store.writeSecret(QStringLiteral("placeholder"), "x")); // creates the key file
        QJsonObject root = fileObject();
        QJsonObject secrets = root.value(QStringLiteral("secrets")).toObject();
        secrets.insert(QStringLiteral("auth.token"), QString::fromLatin1(earlierFormBlob(readFile(keyPath()), "token").toBase64()));
        root.insert(QStringLiteral("secrets"), secrets);
        writeObject(root);

        ConfigStore upgraded(configPath(), keyPath());
        QVERIFY(upgraded.load());
        QCOMPARE(upgraded.readSecret(QStringLiteral("auth.token")).value_or(QByteArray()), QByteArray("token"));
        QVERIFY(upgraded.save());
        const QByteArray stored = QByteArray::fromBase64(
            fileObject().value(QStringLiteral("secrets")).toObject().value(QStringLiteral("auth.token")).toString().toLatin1());
        // Save rewrote the blob, and its leading version byte is now 2.
        QCOMPARE(int(stored.at(0)), 2);
        ConfigStore reread(configPath(), keyPath());
        QVERIFY(reread.load());
        QCOMPARE(reread.readSecret(QStringLiteral("auth.token")).value_or(QByteArray()), QByteArray("token"));
    }

    void removingAnAbsentSecretDoesNotWrite()
    {
        ConfigStore store(configPath(), keyPath());
        QVERIFY(store.load());
        store.setValue(QStringLiteral("device.name"), QStringLiteral("unsaved"));
        // Removing an absent secret reports success and saves nothing, so the unsaved setValue
        // stays out of the file.
        QVERIFY(store.removeSecret(QStringLiteral("auth.token")));
        QVERIFY(!readFile(configPath()).contains("unsaved"));
    }

    void corruptFileIsKeptBeforeItIsReplaced()
    {
        QDir().mkpath(QFileInfo(configPath()).absolutePath());
        // Clears any .corrupt copy, so the later comparison sees only this test's copy.
        QFile::remove(configPath() + QStringLiteral(".corrupt"));
        // The JSON is cut off after a member, so it cannot parse.
        const QByteArray corrupt = R"({"device.public_id": "123 456 789", )";
        QFile file(configPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(corrupt);
        file.close();

        ConfigStore store(configPath(), keyPath());
        QVERIFY(store.load());
        // The unparsable content is discarded: the value comes back as an invalid QVariant.
        QVERIFY(!store.value(QStringLiteral("device.public_id")).isValid());
        QVERIFY(store.save());
        // The original bytes are kept beside the file before save replaces it with an empty
        // document.
        QCOMPARE(readFile(configPath() + QStringLiteral(".corrupt")), corrupt);
        QCOMPARE(fileObject(), QJsonObject());
    }

    void unreadableFileFailsTheLoad()
    {
        QDir().mkpath(configPath()); // a folder cannot be opened as a file, even by root
        ConfigStore store(configPath(), keyPath());
        QVERIFY(!store.load());
        // The failed open is logged exactly once.
        QCOMPARE(countMessages(clientLog(), QStringLiteral("Unable to open config store for reading.")), 1);
    }

    void failedWriteKeepsThePreviousFile()
    {
        ConfigStore store(configPath(), keyPath());
        QVERIFY(store.load());
        store.setValue(QStringLiteral("device.name"), QStringLiteral("before"));
        QVERIFY(store.save());
        const QByteArray before = readFile(configPath());

        // A file-size limit makes the write fail part-way, as a full disk would.
        struct rlimit previous;
        // The current limit is saved so it can be restored afterwards.
        getrlimit(RLIMIT_FSIZE, &previous);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
        // process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = previous;
        // A 64-byte cap lets the small earlier file stand but stops the 4096-character value.
        tight.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &tight);
        store.setValue(QStringLiteral("device.name"), QString(4096, u'x'));
        const bool saved = store.save();
        // The limit and handler are restored before any QVERIFY, because a failing check returns
        // early and would leave them in place for later tests.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!saved);
        QCOMPARE(readFile(configPath()), before);
        // No temporary file is left beside it either. (The error line cannot be
        // checked here: the same limit stops the client log's write.)
        QCOMPARE(QDir(QFileInfo(configPath()).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("config.json")});
    }
};

int runConfigStoreTest(int argc, char **argv)
{
    ConfigStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "configstoretest.moc"
