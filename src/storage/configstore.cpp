/*
 * Keeps the client's settings as one JSON object in root, read whole by load and written whole by
 * save. value and setValue touch memory only, so changes persist only when save runs; writeSecret
 * and removeSecret save at once. Secrets live in a nested "secrets" object as Base64 of blobs from
 * the platform SecretProtector, each protected under its key name. readSecret upgrades older blobs
 * in memory only. load must run first, or every read sees an empty root.
 */
#include "storage/configstore.h"

#include "storage/privatepaths.h"

#include "storage/clientlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>

namespace mirel {

namespace {

const QString secretsKey = QStringLiteral("secrets");

} // namespace

// The protector is made once here; an empty keyFilePath leaves the choice of key file to
// SecretProtector::create.
ConfigStore::ConfigStore(const QString &path, const QString &keyFilePath)
    : path(path), protector(SecretProtector::create(keyFilePath))
{
}

// Creates the data directory as a side effect, so the returned path can be written right away.
QString ConfigStore::defaultConfigPath()
{
    const QString directory = appDataDirectory();
    PrivatePaths::makeFolder(directory);
    return directory + QStringLiteral("/config.json");
}

QString ConfigStore::filePath() const
{
    return path.isEmpty() ? defaultConfigPath() : path;
}

bool ConfigStore::load()
{
    const QString resolved = filePath();
    QFile file(resolved);
    // A missing file starts empty and is written at once, so the first run leaves a config.json
    // behind. The result is save()'s.
    if (!file.exists()) {
        root = QJsonObject();
        return save();
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ClientLog::error(QStringLiteral("config"), QStringLiteral("Unable to open config store for reading."));
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    // Unparsable text and a valid document whose top level is not an object both count as corrupt.
    // load still reports success, with an empty root.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // The next save replaces the file; keep what was there for recovery.
        keepCorruptCopy(resolved);
        root = QJsonObject();
        return true;
    }
    root = document.object();
    return true;
}

void ConfigStore::keepCorruptCopy(const QString &resolved) const
{
    const QString copyPath = resolved + QStringLiteral(".corrupt");
    // Removed first because QFile::copy never overwrites an existing target, so only the latest
    // corrupt copy is kept.
    QFile::remove(copyPath);
    QFile::copy(resolved, copyPath);
}

bool ConfigStore::save()
{
    const QString resolved = filePath();
    PrivatePaths::makeFolder(QFileInfo(resolved).absolutePath());

    // Written to a temporary file and renamed over the old one, so a crash or
    // a full disk never leaves a half-written config.json behind. Unbuffered,
    // because a short write hidden in the buffer would otherwise still commit.
    QSaveFile file(resolved);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        ClientLog::error(QStringLiteral("config"), QStringLiteral("Unable to open config store for writing."));
        return false;
    }
    const QByteArray content = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // A short write or a failed commit discards the temporary file, leaving the previous
    // config.json untouched.
    if (file.write(content) != content.size() || !file.commit()) {
        file.cancelWriting();
        ClientLog::error(QStringLiteral("config"), QStringLiteral("Unable to open config store for writing."));
        return false;
    }
    // Applied after commit, once the file at resolved is the newly written one.
    PrivatePaths::restrictFile(resolved);
    return true;
}

QVariant ConfigStore::value(const QString &key, const QVariant &defaultValue) const
{
    const auto found = root.constFind(key);
    if (found == root.constEnd())
        return defaultValue;
    // The stored JSON comes back as the type toVariant gives; for example, a number saved from an
    // int reads back as a double.
    return found->toVariant();
}

void ConfigStore::setValue(const QString &key, const QVariant &value)
{
    // Memory only; nothing reaches disk until save().
    root.insert(key, QJsonValue::fromVariant(value));
}

QJsonObject ConfigStore::secrets() const
{
    // Returns a copy, so edits must be inserted back under secretsKey, as the secret methods do.
    return root.value(secretsKey).toObject();
}

std::optional<QByteArray> ConfigStore::readSecret(const QString &key)
{
    const QString stored = secrets().value(key).toString();
    // A missing key, a non-string value and an empty string all read as absent.
    if (stored.isEmpty())
        return std::nullopt;
    // Strict decoding: any invalid Base64 makes the secret absent instead of yielding partial
    // bytes.
    const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto plain = protector->unprotect(*decoded, key);
    // Only a successfully read blob of an older form is rewritten. If re-protecting fails, the old
    // blob stays and the plaintext is still returned.
    if (plain && !protector->isCurrentForm(*decoded)) {
        // Rewritten bound to its name; stored with the next save.
        if (const auto blob = protector->protect(*plain, key)) {
            QJsonObject stored = secrets();
            stored.insert(key, QString::fromLatin1(blob->toBase64()));
            root.insert(secretsKey, stored);
        }
    }
    return plain;
}

bool ConfigStore::writeSecret(const QString &key, const QByteArray &secret)
{
    const auto blob = protector->protect(secret, key);
    if (!blob) {
        ClientLog::error(QStringLiteral("config"), QStringLiteral("DPAPI protect failed for secret key."),
                         {{QStringLiteral("key"), key}});
        return false;
    }
    QJsonObject stored = secrets();
    stored.insert(key, QString::fromLatin1(blob->toBase64()));
    root.insert(secretsKey, stored);
    return save();
}

bool ConfigStore::removeSecret(const QString &key)
{
    QJsonObject stored = secrets();
    // Removing an absent key succeeds without writing the file.
    if (!stored.contains(key))
        return true;
    stored.remove(key);
    root.insert(secretsKey, stored);
    return save();
}

} // namespace mirel
