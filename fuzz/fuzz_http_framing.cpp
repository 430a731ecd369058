// Request framing ahead of the HTTP server: any bytes, split anywhere, give
// the same verdict and the same count of complete requests as in one piece.
#include "httprequestframer.h"

#include <cstdlib>
#include <cstdint>

using mirel::server::HttpRequestFramer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose where the stream is cut.
    const size_t cutEvery = 1 + (size_t(data[0]) << 8 | data[1]);
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const HttpRequestFramer::Limits limits{512, 2048};

    HttpRequestFramer whole(limits);
    const auto wholeVerdict = whole.feed(bytes);

    HttpRequestFramer pieces(limits);
    auto piecesVerdict = HttpRequestFramer::Verdict::Fine;
    for (qsizetype at = 0; at < bytes.size() && piecesVerdict == HttpRequestFramer::Verdict::Fine;
         at += qsizetype(cutEvery))
        piecesVerdict = pieces.feed(bytes.sliced(at, std::min<qsizetype>(qsizetype(cutEvery), bytes.size() - at)));

    if (wholeVerdict != piecesVerdict || whole.completedRequests() != pieces.completedRequests())
        std::abort();
    return 0;
}
