#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace mirel::server {

// Follows the framing of the HTTP/1.1 requests on one connection as their
// bytes arrive, without keeping any body: where each header ends, how long
// each body is, and whether a request breaks a limit before the server
// would have read it whole.
class HttpRequestFramer
{
public:
    struct Limits {
        qsizetype maxHeaderBytes = 16 * 1024;
        qint64 maxBodyBytes = 64 * 1024;
    };
    enum class Verdict {
        Fine,
        HeaderTooLarge,
        BodyTooLarge,
        Malformed,
        // The request asks to leave HTTP (a WebSocket upgrade): what follows
        // is no longer requests.
        Upgrade,
    };

    explicit HttpRequestFramer(Limits limits);

    // Consumes the bytes; after any verdict but Fine nothing more is read.
    Verdict feed(QByteArrayView bytes);
    // Between the first byte of a request and the end of its header.
    bool inHeader() const { return state == State::Header; }
    int completedRequests() const { return completed; }

private:
    enum class State { Idle, Header, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Stopped };

    qsizetype consumeHeader(QByteArrayView bytes);
    qsizetype consumeChunkLine(QByteArrayView bytes);
    Verdict headerComplete();
    Verdict chunkSizeComplete();
    void requestComplete();
    Verdict stop(Verdict verdict);

    Limits limits;
    State state = State::Idle;
    Verdict pending = Verdict::Fine;
    QByteArray collectedLine;       // header or chunk line being collected
    qint64 remaining = 0;  // body or chunk bytes still to come
    qint64 bodyBytes = 0;  // chunked body so far
    int completed = 0;
};

} // namespace mirel::server
