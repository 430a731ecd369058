#pragma once

#include "storage/secretprotector.h"

namespace mirel {

// The Windows data protection API for the current user: a blob opens only
// for the same Windows user, on any of that user's processes. Made with the
// description "CorvaneSecret", no extra entropy, no prompt and no flags, so
// that every client of this system reads the others' stores.
class DpapiSecretProtector final : public SecretProtector {
public:
    std::optional<QByteArray> protect(const QByteArray &plain, const QString &name) override;
    std::optional<QByteArray> unprotect(const QByteArray &blob, const QString &name) override;
    bool isCurrentForm(const QByteArray &blob) const override;
};

} // namespace mirel
