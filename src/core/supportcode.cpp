/*
 * Makes a random six-character support code and formats the time left until a code expires.
 */
#include "core/supportcode.h"

#include <QRandomGenerator>

namespace mirel::core {

QString generateLocalSupportCode()
{
    static const QLatin1String alphabet("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString code;
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            code += QLatin1Char('-');
        // Shifting the 32-bit value right by 27 leaves its top 5 bits, an index from 0 to 31,
        // exactly the 32 characters of the alphabet.
        code += alphabet.at(QRandomGenerator::system()->generate() >> 27);
    }
    return code;
}

QString supportCodeExpiryText(const QDateTime &expiry, const QDateTime &now)
{
    // An invalid or past expiry gives 0; 125 seconds left reads "Expires in 02:05".
    const qint64 seconds = expiry.isValid() ? qMax<qint64>(0, now.secsTo(expiry)) : 0;
    return QStringLiteral("Expires in %1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace mirel::core
