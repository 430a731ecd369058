// The signature checks on arbitrary text, keys and signatures. The input's
// first byte picks the check (the rest is read as fuzzrequest.h says):
//   0  DeviceSignature::verify and verifyBase64: the text is a key line
//      ("#0".."#2" for a fuzz device's public key, else the bytes), a message
//      line and the signature (the rest).
//   1  RequestSignature::check of the decoded request against a store that
//      holds fuzz devices 0 and 1 (device 2 presents its key).
//   2  RegistrationProof::check and checkKeyOnly: a line with the link's
//      device ID, one with the nonce, and the register_device payload.
// The input's signer byte has the checks also see a genuine signature by a
// fuzz device. What must hold: a genuine signature is accepted where it
// applies, and nothing the input itself carries passes as a device's
// signature, since the input never holds one.
#include "fuzzdevices.h"
#include "fuzzrequest.h"

#include "registrationproof.h"
#include "requestsignature.h"
#include "sqlitestore.h"

#include "protocol/devicesignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace mirel;
using mirel::protocol::DeviceSignature;
using server::RegistrationProof;
using server::RequestSignature;

// Made once; removed at exit by a handler that runs while Qt's SQL driver
// is still there (a static destructor would run after it is gone).
QTemporaryDir *g_folder = nullptr;
server::SqliteStore *g_store = nullptr;

void require(bool holds, const char *rule)
{
    if (holds)
        return;
    std::fprintf(stderr, "Signature rule broken: %s\n", rule);
    std::abort();
}

// The text after the prefix as three fields: two lines and the rest.
QList<QByteArray> fieldsOf(const uint8_t *data, size_t size)
{
    const size_t prefix = fuzz::fuzzRequestPrefixBytes;
    QByteArray rest = size > prefix
                          ? QByteArray(reinterpret_cast<const char *>(data) + prefix, qsizetype(size - prefix))
                          : QByteArray();
    QList<QByteArray> fields;
    for (int line = 0; line < 2; ++line) {
        const qsizetype end = rest.indexOf('\n');
        fields.append(end < 0 ? rest : rest.left(end));
        rest = end < 0 ? QByteArray() : rest.mid(end + 1);
    }
    fields.append(rest);
    return fields;
}

QByteArray keyOf(const QByteArray &field)
{
    for (int index = 0; index < fuzz::fuzzDeviceCount; ++index) {
        if (field == "#" + QByteArray::number(index))
            return fuzz::fuzzDevice(index).publicKeyBlob;
    }
    return field;
}

bool isFuzzDeviceKey(const QByteArray &key)
{
    for (int index = 0; index < fuzz::fuzzDeviceCount; ++index) {
        if (key == fuzz::fuzzDevice(index).publicKeyBlob)
            return true;
    }
    return false;
}

void checkVerify(const fuzz::FuzzRequest &input, const QList<QByteArray> &fields)
{
    const QByteArray key = keyOf(fields.at(0));
    const QByteArray &message = fields.at(1);
    const QByteArray &signature = fields.at(2);
    const bool raw = DeviceSignature::verify(key, message, signature);
    const bool text = DeviceSignature::verifyBase64(key, message, QString::fromLatin1(signature));
    require(!(isFuzzDeviceKey(key) && (raw || text)), "a signature from the input verifies under a device's key");

    if (input.signer < 0)
        return;
    const fuzz::FuzzDevice &device = fuzz::fuzzDevice(input.signer);
    const QByteArray genuine = DeviceSignature::sign(device.privateKeyBlob, message);
    require(DeviceSignature::verify(device.publicKeyBlob, message, genuine), "a genuine signature is refused");
    require(DeviceSignature::verifyBase64(device.publicKeyBlob, message, QString::fromLatin1(genuine.toBase64())),
            "a genuine Base64 signature is refused");
    require(!DeviceSignature::verify(device.publicKeyBlob, message + signature + '.', genuine),
            "a signature verifies for another message");
    require(key == device.publicKeyBlob || !DeviceSignature::verify(key, message, genuine),
            "a signature verifies under another key");
}

bool namesSignatureHeaders(const server::ApiRequest &request)
{
    for (const auto &[name, value] : request.headers) {
        for (const char *header : {DeviceSignature::deviceHeader, DeviceSignature::timeHeader,
                                   DeviceSignature::signatureHeader}) {
            if (name.trimmed().compare(header, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

void checkRequest(fuzz::FuzzRequest input)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool ownHeaders = namesSignatureHeaders(input.request);
    if (input.signer >= 0)
        fuzz::signRequest(&input.request, fuzz::fuzzDevice(input.signer), now.addSecs(input.clockOffsetSeconds));
    const fuzz::FuzzDevice &newcomer = fuzz::fuzzDevice(2);
    const RequestSignature::PresentedKey presented{newcomer.publicId, newcomer.publicKeyBlob};
    const auto outcome = RequestSignature::check(input.request, g_store, now, &presented);
    require(outcome.status != RequestSignature::Status::StoreFailed, "the store failed");
    if (input.signer < 0) {
        require(outcome.status != RequestSignature::Status::Valid, "an unsigned request passes as signed");
        return;
    }
    if (ownHeaders)
        return;
    // Signed and checked at the same instant: the offset is the skew, to the millisecond.
    if (qAbs(input.clockOffsetSeconds) <= DeviceSignature::maxClockSkewSeconds)
        require(outcome.status == RequestSignature::Status::Valid
                    && outcome.deviceId == fuzz::fuzzDevice(input.signer).publicId,
                "a request signed in time by a known device is refused");
    else
        require(outcome.status == RequestSignature::Status::Invalid, "a stale signature passes");
}

void checkRegistration(const fuzz::FuzzRequest &input, const QList<QByteArray> &fields)
{
    const QString linkDeviceId = QString::fromUtf8(fields.at(0));
    const QString nonce = QString::fromUtf8(fields.at(1));
    QJsonObject payload = QJsonDocument::fromJson(fields.at(2)).object();
    const bool carriesIdentity = payload.contains(QStringLiteral("public_device_id"))
                                 || payload.contains(QStringLiteral("public_key"));
    if (input.signer >= 0) {
        const fuzz::FuzzDevice &device = fuzz::fuzzDevice(input.signer);
        if (!carriesIdentity) {
            payload.insert(QStringLiteral("public_device_id"), device.publicId);
            payload.insert(QStringLiteral("public_key"), QString::fromLatin1(device.publicKeyBlob.toBase64()));
        }
        payload.insert(QStringLiteral("signature"),
                       DeviceSignature::signBase64(device.privateKeyBlob,
                                                   DeviceSignature::signalingChallengeText(linkDeviceId, nonce)));
    }
    RegistrationProof::isSigned(payload);
    RegistrationProof::checkKeyOnly(g_store, linkDeviceId, payload);
    const auto outcome = RegistrationProof::check(g_store, linkDeviceId, nonce, payload);
    require(outcome.result != RegistrationProof::Result::StoreFailed, "the store failed");
    const bool proven = outcome.result == RegistrationProof::Result::Proven
                        || outcome.result == RegistrationProof::Result::ProvenNewDevice;
    if (input.signer < 0) {
        require(!proven, "a registration without a genuine signature is proven");
        return;
    }
    const fuzz::FuzzDevice &device = fuzz::fuzzDevice(input.signer);
    if (!carriesIdentity && linkDeviceId == device.publicId)
        require(outcome.result == (input.signer == 2 ? RegistrationProof::Result::ProvenNewDevice
                                                     : RegistrationProof::Result::Proven),
                "a genuine registration is not proven");
    if (proven)
        require(outcome.publicKey == device.publicKeyBlob, "a registration proves another key");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    g_folder = new QTemporaryDir(base + QStringLiteral("/corvane-fuzz-signatures-XXXXXX"));
    g_store = new server::SqliteStore(g_folder->filePath(QStringLiteral("fuzz.sqlite")));
    QString error;
    if (!g_folder->isValid() || !g_store->open(&error)) {
        std::fprintf(stderr, "Cannot open the store: %s\n", qPrintable(error));
        std::abort();
    }
    std::atexit([] {
        delete g_store;
        delete g_folder;
    });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int index : {0, 1}) {
        const fuzz::FuzzDevice &device = fuzz::fuzzDevice(index);
        if (g_store->registerDevice({device.publicId, device.publicKeyBlob, QStringLiteral("Fuzz"), {}, now, now})
            != server::IStore::Result::Ok)
            std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::FuzzRequest input = fuzz::decodeFuzzRequest(data, size);
    switch (input.choice % 3) {
    case 0:
        checkVerify(input, fieldsOf(data, size));
        break;
    case 1:
        checkRequest(input);
        break;
    default:
        checkRegistration(input, fieldsOf(data, size));
        break;
    }
    return 0;
}
