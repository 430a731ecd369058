#pragma once

#include "protocol/deviceid.h"
#include "protocol/permissionform.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace mirel::server {

using protocol::derivePublicId;

// True when the blob is a 72-byte ECC public blob (LE magic 0x31534345, LE
// length 32, X, Y) whose point lies on the P-256 curve.
bool isValidPublicKeyBlob(const QByteArray &publicKeyBlob);

// Trimmed, upper-cased, spaces and "-" removed (as the client compares IDs).
QString normalizeDeviceId(const QString &text);

// "ddd ddd ddd" when the text is exactly nine digits in that form (after
// trimming); empty otherwise.
QString canonicalPublicId(const QString &text);

// "ddd ddd ddd" when the normalised text is nine digits; empty otherwise.
QString publicIdFromNormalized(const QString &normalized);

// One-time codes: six characters of the client's alphabet, shown "XXX-XXX".
QString generateOneTimeCode();
// Normalised code (six alphabet characters) or empty when the text is no code.
QString normalizeOneTimeCode(const QString &text);
QString displayOneTimeCode(const QString &normalized);

using protocol::normalizePermissions;

} // namespace mirel::server
