/*
 * Turns the SHA-256 of a key blob into a nine-digit ID in three groups of three.
 */
#include "protocol/deviceid.h"

#include <QCryptographicHash>

namespace mirel::protocol {

QString derivePublicId(const QByteArray &publicKeyBlob)
{
    const QByteArray digest = QCryptographicHash::hash(publicKeyBlob, QCryptographicHash::Sha256);
    QString digits;
    for (int i = 0; i < 9; ++i) {
        if (i == 3 || i == 6)
            digits.append(QLatin1Char(' '));
        // The byte is made unsigned first, so 0xFF counts as 255 and gives the digit 5.
        digits.append(QLatin1Char(char('0' + quint8(digest.at(i)) % 10)));
    }
    return digits;
}

} // namespace mirel::protocol
