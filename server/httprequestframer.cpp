/*
 * Tracks where each HTTP/1.1 request on a byte stream begins and ends, using a state machine that
 * feed drives. On each step feed hands the unread rest of the buffer to the handler for the
 * current state, and the handler returns how many bytes it used. Header lines, chunk-size lines
 * and trailer lines are gathered in collectedLine. Bodies and chunk data are only counted down in
 * remaining and are never stored. A handler reports a failure or an upgrade by setting pending,
 * and feed turns that into a stop after the step. A finished request returns the framer to Idle
 * and adds one to the completed count, so every pipelined request in one buffer gets framed.
 */
#include "httprequestframer.h"

#include <QList>

#include <algorithm>
#include <optional>

namespace mirel::server {
namespace {

// Longest chunk-size line accepted, with its extensions and line ending; a longer one is Malformed
// rather than HeaderTooLarge.
constexpr qsizetype maxChunkLineBytes = 1024;

bool endsWithBlankLine(const QByteArray &text)
{
    // Only checked right after a newline is appended, so this detects an empty line, ended by LF
    // or CRLF, directly after the previous line's LF.
    return text.endsWith("\n\n") || text.endsWith("\n\r\n");
}

QByteArray withoutCarriageReturn(QByteArray line)
{
    // Strips LF and then CR, so both "x\r\n" and "x\n" give "x".
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A decimal or hexadecimal count with nothing else in it; nothing when it is
// not one or does not fit.
std::optional<qint64> parseCount(const QByteArray &text, int base)
{
    // 18 decimal digits stay below 10^18 and 15 hex digits below 2^60, both within qint64, so
    // toLongLong cannot overflow; leading zeros count towards the limit.
    const qsizetype maxDigits = base == 10 ? 18 : 15;
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    // Signs, spaces and 0x prefixes are refused, so toLongLong only ever sees plain digits; for
    // example "1A" in base 16 gives 26.
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(base == 16 && hex))
            return std::nullopt;
    }
    return text.toLongLong(nullptr, base);
}

} // namespace

HttpRequestFramer::HttpRequestFramer(Limits limits) : limits(limits) {}

HttpRequestFramer::Verdict HttpRequestFramer::feed(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size() && state != State::Stopped) {
        const QByteArrayView rest = bytes.sliced(at);
        switch (state) {
        case State::Idle:
            // Blank lines between requests are tolerated, as the parser behind us does.
            if (rest.front() == '\r' || rest.front() == '\n') {
                ++at;
                continue;
            }
            // The byte is not consumed: at stays put, so the next pass feeds it to consumeHeader
            // as the first byte of the request line.
            state = State::Header;
            collectedLine.clear();
            break;
        case State::Header:
            at += consumeHeader(rest);
            break;
        case State::Body:
        case State::ChunkData: {
            // A body split across several feeds resumes here with whatever is still remaining.
            const qint64 taken = std::min<qint64>(remaining, rest.size());
            at += taken;
            remaining -= taken;
            if (remaining == 0) {
                if (state == State::Body)
                    requestComplete();
                else
                    state = State::ChunkDataEnd;
            }
            break;
        }
        case State::ChunkDataEnd:
            // Always consumes exactly one byte: CR is skipped while waiting, LF moves on to the
            // next size line, and any other byte after chunk data is Malformed.
            ++at;
            if (rest.front() == '\n')
                state = State::ChunkSize;
            else if (rest.front() != '\r')
                pending = Verdict::Malformed;
            break;
        case State::ChunkSize:
        case State::Trailer:
            at += consumeChunkLine(rest);
            break;
        case State::Stopped:
            break;
        }
        // Checked after every step, so the verdict is returned at once and any bytes left in this
        // buffer are ignored.
        if (pending != Verdict::Fine)
            return stop(pending);
    }
    return Verdict::Fine;
}

qsizetype HttpRequestFramer::consumeHeader(QByteArrayView bytes)
{
    // Takes bytes one at a time so that the size limit and the end of the header are caught at the
    // exact byte; with a 16384 limit, the 16385th byte without a blank line gives HeaderTooLarge.
    qsizetype used = 0;
    while (used < bytes.size()) {
        collectedLine.append(bytes[used++]);
        if (collectedLine.size() > limits.maxHeaderBytes) {
            pending = Verdict::HeaderTooLarge;
            break;
        }
        if (collectedLine.back() == '\n' && endsWithBlankLine(collectedLine)) {
            pending = headerComplete();
            break;
        }
    }
    return used;
}

HttpRequestFramer::Verdict HttpRequestFramer::headerComplete()
{
    // Element 0 is the request line and is skipped; parsing stops at the first empty line, which
    // is the blank line that ends the header.
    const QList<QByteArray> lines = collectedLine.split('\n');
    std::optional<qint64> contentLength;
    bool chunked = false;
    bool upgrade = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCarriageReturn(lines.at(i));
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        // No colon at all, or a colon as the first character (an empty name), rejects the request.
        if (colon <= 0)
            return Verdict::Malformed;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const auto length = parseCount(value, 10);
            // Repeated Content-Length headers are accepted only when they all carry the same
            // value.
            if (!length || (contentLength && *contentLength != *length))
                return Verdict::Malformed;
            contentLength = length;
        } else if (name == "transfer-encoding") {
            // Without "chunked" last the length of the body cannot be known.
            if (value.split(',').last().trimmed().toLower() != "chunked")
                return Verdict::Malformed;
            chunked = true;
        } else if (name == "upgrade") {
            upgrade = true;
        }
    }
    collectedLine.clear();
    // Chunked framing takes precedence over any Content-Length, and an upgrade request with a
    // chunked body is framed as an ordinary request.
    if (chunked) {
        bodyBytes = 0;
        state = State::ChunkSize;
        return Verdict::Fine;
    }
    const qint64 length = contentLength.value_or(0);
    if (length > limits.maxBodyBytes)
        return Verdict::BodyTooLarge;
    // Upgrade is reported only for a request without a body; with Content-Length 5 the body is
    // read and the request completes normally.
    if (upgrade && length == 0)
        return Verdict::Upgrade;
    if (length == 0) {
        requestComplete();
        return Verdict::Fine;
    }
    remaining = length;
    state = State::Body;
    return Verdict::Fine;
}

qsizetype HttpRequestFramer::consumeChunkLine(QByteArrayView bytes)
{
    // Size lines get the fixed 1024-byte limit; trailer lines pile up together in collectedLine,
    // so the header limit covers all trailer fields at once.
    const qsizetype limit = state == State::ChunkSize ? maxChunkLineBytes : limits.maxHeaderBytes;
    qsizetype used = 0;
    while (used < bytes.size()) {
        collectedLine.append(bytes[used++]);
        if (collectedLine.size() > limit) {
            pending = state == State::ChunkSize ? Verdict::Malformed : Verdict::HeaderTooLarge;
            break;
        }
        if (collectedLine.back() != '\n')
            continue;
        if (state == State::ChunkSize) {
            pending = chunkSizeComplete();
            break;
        }
        // A trailer field ends the body only when it is the blank line.
        if (collectedLine == "\n" || collectedLine == "\r\n" || endsWithBlankLine(collectedLine)) {
            requestComplete();
            break;
        }
    }
    return used;
}

HttpRequestFramer::Verdict HttpRequestFramer::chunkSizeComplete()
{
    QByteArray line = withoutCarriageReturn(collectedLine);
    collectedLine.clear();
    // Chunk extensions after ';' are ignored; "1a;name=v\r\n" becomes "1a", which announces 26
    // bytes of data.
    const qsizetype extension = line.indexOf(';');
    if (extension >= 0)
        line.truncate(extension);
    const auto size = parseCount(line.trimmed(), 16);
    if (!size)
        return Verdict::Malformed;
    // Subtracting instead of adding keeps the check from overflowing; with a 65536 limit and 60000
    // bytes so far, a chunk of 6000 is refused.
    if (*size > limits.maxBodyBytes - bodyBytes)
        return Verdict::BodyTooLarge;
    bodyBytes += *size;
    // A zero-size chunk is the last one; the trailer section follows it and ends at a blank line.
    if (*size == 0) {
        state = State::Trailer;
        return Verdict::Fine;
    }
    remaining = *size;
    state = State::ChunkData;
    return Verdict::Fine;
}

void HttpRequestFramer::requestComplete()
{
    ++completed;
    collectedLine.clear();
    // Back in Idle, the next request pipelined in the same feed is framed from scratch.
    state = State::Idle;
}

HttpRequestFramer::Verdict HttpRequestFramer::stop(Verdict verdict)
{
    // Stopped ends feed's loop, so later bytes are not examined.
    state = State::Stopped;
    return verdict;
}

} // namespace mirel::server
