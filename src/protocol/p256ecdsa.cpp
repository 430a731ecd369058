/*
 * Checks a blob's length and its little-endian header words: a public blob is 72 bytes and a
 * private one 104, each starting with its magic and then the coordinate size 32.
 */
#include "protocol/p256ecdsa.h"

#include <QtEndian>

namespace mirel::protocol {

bool P256Ecdsa::hasLayout(const QByteArray &blob, bool isPrivate)
{
    const int coordinates = isPrivate ? 3 : 2;
    const auto *bytes = reinterpret_cast<const uchar *>(blob.constData());
    return blob.size() == 8 + coordinates * coordinateSize
           && qFromLittleEndian<quint32>(bytes) == (isPrivate ? privateMagic : publicMagic)
           && qFromLittleEndian<quint32>(bytes + 4) == quint32(coordinateSize);
}

} // namespace mirel::protocol
