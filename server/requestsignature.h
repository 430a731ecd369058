#pragma once

#include "apirequest.h"
#include "store.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace mirel::server {

// Who signed an HTTP request: the X-Corvane-Device, -Time and -Signature
// headers checked against the named device's pinned key (or against the key
// a registration presents for itself).
class RequestSignature
{
public:
    enum class Status {
        Missing,     // none of the three headers
        Invalid,     // incomplete, stale, unknown device or a signature that does not verify
        Valid,
        StoreFailed,
    };
    struct Outcome {
        Status status = Status::Missing;
        QString deviceId;  // the device the headers name, "ddd ddd ddd" when well-formed
        QString problem;   // why the request does not count as signed
    };
    // The key a registration brings for the device it registers.
    struct PresentedKey {
        QString deviceId;
        QByteArray publicKeyBlob;
    };

    // Longer header values are refused before any decoding or verification.
    static constexpr qsizetype maxHeaderBytes = 128;

    static Outcome check(const ApiRequest &request, IStore *store, const QDateTime &now,
                         const PresentedKey *presented = nullptr);
};

} // namespace mirel::server
