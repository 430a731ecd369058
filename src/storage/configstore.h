#pragma once

#include "storage/secretprotector.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace mirel {

// The client's persistent settings: one JSON document held in memory and
// written back whole. Secrets are protected per user and kept as Base64 under
// "secrets".
class ConfigStore {
public:
    // Empty paths mean the default config.json and the default key file.
    explicit ConfigStore(const QString &path = QString(), const QString &keyFilePath = QString());

    static QString defaultConfigPath();

    bool load();
    bool save();

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);

    std::optional<QByteArray> readSecret(const QString &key);
    bool writeSecret(const QString &key, const QByteArray &secret);
    bool removeSecret(const QString &key);

    QString filePath() const;

private:
    QJsonObject secrets() const;
    void keepCorruptCopy(const QString &path) const;

    QString path;
    QJsonObject root;
    std::unique_ptr<SecretProtector> protector;
};

} // namespace mirel
