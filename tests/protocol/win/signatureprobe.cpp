// Signs, checks and derives IDs with the Windows build's cryptography, for
// the Linux-side test that holds it against OpenSSL. All values in Base64.
//   corvane-signature-probe sign PRIVATE-BLOB MESSAGE      -> signature
//   corvane-signature-probe verify PUBLIC-BLOB MESSAGE SIG -> "valid" or "invalid"
//   corvane-signature-probe id PUBLIC-BLOB                 -> the device ID
#include "protocol/deviceid.h"
#include "protocol/p256ecdsa.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>

using mirel::protocol::P256Ecdsa;

namespace {

QByteArray argument(char **argv, int index)
{
    return QByteArray::fromBase64(QByteArray(argv[index]));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "sign") == 0) {
        std::printf("%s\n", P256Ecdsa::sign(argument(argv, 2), argument(argv, 3)).toBase64().constData());
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "verify") == 0) {
        const bool valid = P256Ecdsa::verify(argument(argv, 2), argument(argv, 3), argument(argv, 4));
        std::printf("%s\n", valid ? "valid" : "invalid");
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "id") == 0) {
        std::printf("%s\n", qPrintable(mirel::protocol::derivePublicId(argument(argv, 2))));
        return 0;
    }
    std::fprintf(stderr, "usage: corvane-signature-probe sign|verify|id ...\n");
    return 2;
}
