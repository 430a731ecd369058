#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace mirel {

// Protects secrets for the current user, so that a copied config.json cannot
// be opened by another account. Each platform has its own way; the store only
// sees blobs.
class SecretProtector {
public:
    virtual ~SecretProtector() = default;

    virtual std::optional<QByteArray> protect(const QByteArray &plain, const QString &name) = 0;
    virtual std::optional<QByteArray> unprotect(const QByteArray &blob, const QString &name) = 0;
    // False for a blob of an earlier form that the next save should rewrite.
    virtual bool isCurrentForm(const QByteArray &blob) const = 0;

    // The platform's protector. keyFilePath names where a protector that keeps
    // its own key keeps it (empty: its default); others ignore it.
    static std::unique_ptr<SecretProtector> create(const QString &keyFilePath = QString());
};

} // namespace mirel
