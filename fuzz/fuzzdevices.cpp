#include "fuzzdevices.h"

#include "deviceid.h"

#include <QtEndian>

#include <array>

namespace mirel::fuzz {
namespace {

// Private blobs (magic "ECS2", 32, X, Y, d) of keys made for the fuzzers only.
constexpr std::array<const char *, fuzzDeviceCount> kPrivateBlobs = {
    "4543533220000000a032be13465a6ce532f697e0b1653b6b98c8eb2ad2f373765c34de589f8aacc13d7b459539467dcc5db09f7a6c"
    "3a2718d2728cc71f44a333059d6922ed9fb02556a98c13407551f0ab234cea7f5ac676bd5417d81ee70fc88a4cfb1646a22dd9",
    "4543533220000000943856d1b37a50dd7020e2a315f71c268a75dbf032c30ef17199e233930151e3fdf94b0a088a0aea8fcd0ecb39"
    "ba229b24e554fd3e5c2e8dd204be73b092deaaa11095deb670fe9eff708712d5f57aff94bd47a73f2c8573887c96a0b64204f0",
    "45435332200000004004a9cd2f1d3d0f1d06f0f3bf3ef7f0dd82282f6a4ae7cf19382658b28c6475342117ad06f76fd66af8433dd"
    "adee9f033a0603d5de88ffdcdd4f5b118551bd8ec3343c3b70ff7b817645519d011f42a8e99cab02ba167d148232d828da663d4",
};

FuzzDevice makeDevice(const char *privateHex)
{
    FuzzDevice device;
    device.privateKeyBlob = QByteArray::fromHex(privateHex);
    // The public blob is the private one without d, under the public magic.
    device.publicKeyBlob = device.privateKeyBlob.left(72);
    qToLittleEndian<quint32>(0x31534345, device.publicKeyBlob.data());
    device.publicId = server::derivePublicId(device.publicKeyBlob);
    return device;
}

} // namespace

const FuzzDevice &fuzzDevice(int index)
{
    static const std::array<FuzzDevice, fuzzDeviceCount> devices = {
        makeDevice(kPrivateBlobs[0]), makeDevice(kPrivateBlobs[1]), makeDevice(kPrivateBlobs[2])};
    return devices.at(size_t(index));
}

} // namespace mirel::fuzz
