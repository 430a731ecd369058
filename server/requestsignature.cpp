/*
 * Decides whether an HTTP request was signed by a device. check reads the device, time and
 * signature headers once each and refuses any that are partial, repeated or overlong. It then
 * turns the device header into a canonical device ID and checks that the time is fresh. The key
 * comes from a registration's presented key when that names the same device, and otherwise from
 * the store. Finally the signature is verified over the method, path with query, time text and
 * body.
 */
#include "requestsignature.h"

#include "deviceid.h"

#include "protocol/devicesignature.h"

namespace mirel::server {
namespace {

using mirel::protocol::DeviceSignature;

// The header's value; a repeated header counts as malformed.
std::optional<QByteArray> singleHeader(const ApiRequest &request, const char *name, bool *repeated)
{
    // Matching is case-insensitive and scans every header. The last value wins, but a second match
    // sets the flag; since the flag is only ever set to true, one flag shared by the three calls
    // catches a repeat of any header.
    std::optional<QByteArray> found;
    for (const auto &[key, value] : request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            *repeated = true;
        found = value.trimmed();
    }
    return found;
}

RequestSignature::Outcome invalid(const QString &deviceId, const QString &problem)
{
    return {RequestSignature::Status::Invalid, deviceId, problem};
}

} // namespace

RequestSignature::Outcome RequestSignature::check(const ApiRequest &request, IStore *store,
                                                  const QDateTime &now, const PresentedKey *presented)
{
    bool repeated = false;
    const auto device = singleHeader(request, DeviceSignature::deviceHeader, &repeated);
    const auto time = singleHeader(request, DeviceSignature::timeHeader, &repeated);
    const auto signature = singleHeader(request, DeviceSignature::signatureHeader, &repeated);
    // Sending no headers at all gives Missing, which is kept apart from Invalid, so callers can
    // treat unsigned requests differently from badly signed ones.
    if (!device && !time && !signature)
        return {Status::Missing, {}, QStringLiteral("The request is not signed by a device.")};
    if (!device || !time || !signature || repeated)
        return invalid({}, QStringLiteral("X-Corvane-Device, X-Corvane-Time and X-Corvane-Signature must each "
                                          "be sent once."));
    if (device->size() > maxHeaderBytes || time->size() > maxHeaderBytes || signature->size() > maxHeaderBytes)
        return invalid({}, QStringLiteral("A signature header is too long."));

    // A value that is not a device ID comes back empty here. Otherwise deviceId is the canonical
    // form returned in every later outcome.
    const QString deviceId = publicIdFromNormalized(normalizeDeviceId(QString::fromLatin1(*device)));
    if (deviceId.isEmpty())
        return invalid({}, QStringLiteral("X-Corvane-Device is not a device ID."));
    const QString timeText = QString::fromLatin1(*time);
    // Freshness is checked before any store read, so stale requests cost no lookup.
    if (!DeviceSignature::isFreshTime(timeText, now))
        return invalid(deviceId, QStringLiteral("X-Corvane-Time is not a UTC time within %1 s of the server's clock.")
                                     .arg(DeviceSignature::maxClockSkewSeconds));

    QByteArray publicKey;
    // A presented key is used only for the device it names, so a registration cannot vouch for a
    // different device.
    if (presented && presented->deviceId == deviceId) {
        publicKey = presented->publicKeyBlob;
    } else {
        bool failed = false;
        const auto record = store->device(deviceId, &failed);
        if (failed)
            return {Status::StoreFailed, deviceId, QStringLiteral("The device's key could not be read.")};
        if (record)
            publicKey = record->publicKey;
    }
    // An unknown device and a wrong signature get the same answer.
    const QString mismatch = QStringLiteral("X-Corvane-Signature is not the named device's signature of this request.");
    // An unknown device leaves the key empty and gets the same mismatch text as a bad signature.
    if (publicKey.isEmpty())
        return invalid(deviceId, mismatch);
    // The time text is signed exactly as received, not as parsed.
    const QByteArray text = DeviceSignature::httpRequestText(request.method, request.pathAndQuery(), timeText,
                                                             request.body);
    if (!DeviceSignature::verifyBase64(publicKey, text, QString::fromLatin1(*signature)))
        return invalid(deviceId, mismatch);
    return {Status::Valid, deviceId, {}};
}

} // namespace mirel::server
