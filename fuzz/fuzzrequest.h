#pragma once

#include "apirequest.h"
#include "fuzzdevices.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

namespace mirel::fuzz {

// An HTTP request as the fuzzers read it from their input:
//   byte 0  the target's choice (the route, the check)
//   byte 1  who signs: 0 and 4.. nobody, 1-3 fuzz device 0-2 signs the
//           decoded request (its three headers go after the decoded ones)
//   byte 2  the signed time's offset from now: a signed byte times 3 s
//   byte 3  the source address 10.0.0.<byte>
//   then text: "METHOD PATH[?QUERY]", header lines "Name: value", an empty
//   line and the body (lines end in "\n" or "\r\n").
constexpr size_t fuzzRequestPrefixBytes = 4;

struct FuzzRequest {
    quint8 choice = 0;
    int signer = -1; // a fuzz device, or -1
    qint64 clockOffsetSeconds = 0;
    server::ApiRequest request;
};

FuzzRequest decodeFuzzRequest(const uint8_t *data, size_t size);

// Appends X-Corvane-Device, -Time and -Signature: the device's signature of
// the request as it stands, made at time.
void signRequest(server::ApiRequest *request, const FuzzDevice &device, const QDateTime &time);

} // namespace mirel::fuzz
