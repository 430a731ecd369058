/*
 * Turns raw fuzzer bytes into a FuzzRequest. The four prefix bytes set the choice, the signer, a
 * clock offset and a source address, and the rest is parsed as a request line, header lines and a
 * body. takeLine moves one shared position forward, so the request line, each header and the
 * body's start are read in that order. signRequest signs the request as it stands, so it must run
 * after any change to method, path, query or body.
 */
#include "fuzzrequest.h"

#include "protocol/devicesignature.h"

namespace mirel::fuzz {
namespace {

using mirel::protocol::DeviceSignature;

// The next line of text from *position on, without its line end.
QByteArray takeLine(const QByteArray &text, qsizetype *position)
{
    // With no newline the rest of the text is the line and position goes to size + 1, which ends
    // the callers' position < size checks; for "GET /a", end is 6, the line is "GET /a" and
    // position becomes 7.
    qsizetype end = text.indexOf('\n', *position);
    if (end < 0)
        end = text.size();
    QByteArray line = text.mid(*position, end - *position);
    *position = end + 1;
    // Removing one trailing '\r' lets "\r\n" end a line as "\n" does.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

FuzzRequest decodeFuzzRequest(const uint8_t *data, size_t size)
{
    FuzzRequest decoded;
    // Bytes past the input read as 0, so an empty input still decodes: choice 0, no signer, no
    // offset, address 10.0.0.0.
    const auto prefix = [&](size_t index) { return index < size ? data[index] : uint8_t(0); };
    decoded.choice = prefix(0);
    // Byte 1 = 2 gives device 1; 0 and anything above 3 give -1.
    decoded.signer = prefix(1) >= 1 && prefix(1) <= fuzzDeviceCount ? prefix(1) - 1 : -1;
    // The byte is read as signed: 0xFF gives -1, so -3 seconds; the range is -384 to 381.
    decoded.clockOffsetSeconds = qint64(int8_t(prefix(2))) * 3;
    // Byte 3 = 7 gives 10.0.0.7.
    decoded.request.remoteAddress = QHostAddress(quint32(0x0A000000) | prefix(3));

    const QByteArray text = size > fuzzRequestPrefixBytes
                                ? QByteArray(reinterpret_cast<const char *>(data) + fuzzRequestPrefixBytes,
                                             qsizetype(size - fuzzRequestPrefixBytes))
                                : QByteArray();
    qsizetype position = 0;
    const QByteArray requestLine = takeLine(text, &position);
    // The first space splits method from target, and further spaces stay in the target; "GET
    // /x?a=1" gives method GET, path /x, query a=1.
    const qsizetype space = requestLine.indexOf(' ');
    decoded.request.method = space < 0 ? requestLine : requestLine.left(space);
    const QByteArray target = space < 0 ? QByteArray() : requestLine.mid(space + 1);
    const qsizetype question = target.indexOf('?');
    decoded.request.path = question < 0 ? target : target.left(question);
    if (question >= 0)
        decoded.request.query = target.mid(question + 1);
    while (position < text.size()) {
        const QByteArray line = takeLine(text, &position);
        // The first empty line ends the headers; the loop also ends when the text does.
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        // A line without a colon becomes a name with an empty value; only the value is trimmed.
        decoded.request.headers.append(colon < 0 ? qMakePair(line, QByteArray())
                                                 : qMakePair(line.left(colon), line.mid(colon + 1).trimmed()));
    }
    // Everything after the empty line is the body, unsplit; without an empty line the body is left
    // as it was.
    if (position < text.size())
        decoded.request.body = text.mid(position);
    return decoded;
}

void signRequest(server::ApiRequest *request, const FuzzDevice &device, const QDateTime &time)
{
    // One time text is used for both the signed text and the header, so they agree.
    const QString timeText = DeviceSignature::timeText(time);
    // Only method, path with query, time and body are signed; the three headers appended below are
    // not part of it.
    const QByteArray signedText =
        DeviceSignature::httpRequestText(request->method, request->pathAndQuery(), timeText, request->body);
    request->headers.append({DeviceSignature::deviceHeader, device.publicId.toLatin1()});
    request->headers.append({DeviceSignature::timeHeader, timeText.toLatin1()});
    request->headers.append(
        {DeviceSignature::signatureHeader, DeviceSignature::signBase64(device.privateKeyBlob, signedText).toLatin1()});
}

} // namespace mirel::fuzz
