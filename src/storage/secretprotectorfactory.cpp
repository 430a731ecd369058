/*
 * Picks the secret protector for the build platform: on Windows the user-bound data protection
 * one, which ignores the key file path; everywhere else one that works from that key file.
 */
#include "storage/secretprotector.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "storage/win/dpapisecretprotector.h"
#else
#include "storage/linux/keyfilesecretprotector.h"
#endif

namespace mirel {

std::unique_ptr<SecretProtector> SecretProtector::create(const QString &keyFilePath)
{
#ifdef Q_OS_WIN
    Q_UNUSED(keyFilePath);
    return std::make_unique<DpapiSecretProtector>();
#else
    return std::make_unique<KeyFileSecretProtector>(keyFilePath);
#endif
}

} // namespace mirel
