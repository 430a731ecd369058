// The project's Base64 decoder against QByteArray's strict decoder.
// Where they must agree, for any bytes:
//  1. Whatever ours accepts, Qt's (AbortOnBase64DecodingErrors) accepts too,
//     with the same bytes.
//  2. Whatever Qt's accepts whose length is a multiple of four (ours requires
//     the "=" padding), ours accepts with the same bytes.
//  3. Qt's own encoding of the input decodes back to the input.
//  4. The UTF-16 overload reads Latin-1 text as the byte overload does, and
//     refuses any code unit above 255 (no unit may alias a letter).
// Any disagreement aborts.
#include "core/base64decoder.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

void require(bool holds, const char *rule, const QByteArray &input)
{
    if (holds)
        return;
    std::fprintf(stderr, "Base64 rule broken: %s; input (hex): %s\n", rule, input.toHex().constData());
    std::abort();
}

bool sameResult(const std::optional<QByteArray> &a, const std::optional<QByteArray> &b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QByteArray> ours = mirel::core::decodeBase64(QByteArrayView(input));
    const auto qts = QByteArray::fromBase64Encoding(input, QByteArray::AbortOnBase64DecodingErrors);

    if (ours)
        require(bool(qts) && qts.decoded == *ours, "ours accepts, Qt's differs", input);
    if (qts && size % 4 == 0)
        require(ours && *ours == qts.decoded, "Qt's accepts padded text, ours differs", input);

    const std::optional<QByteArray> roundTrip = mirel::core::decodeBase64(QByteArrayView(input.toBase64()));
    require(roundTrip && *roundTrip == input, "Qt's encoding does not decode back", input);

    require(sameResult(mirel::core::decodeBase64(QStringView(QString::fromLatin1(input))), ours),
            "UTF-16 overload differs on Latin-1 text", input);

    // The same bytes as UTF-16 code units: units below 256 as their Latin-1
    // bytes, anything above refused.
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, size / 2 * sizeof(char16_t));
    QByteArray narrowed;
    bool allNarrow = true;
    for (const QChar unit : units) {
        allNarrow = allNarrow && unit.unicode() < 256;
        narrowed.append(char(unit.unicode() & 0xFF));
    }
    const std::optional<QByteArray> wide = mirel::core::decodeBase64(QStringView(units));
    if (allNarrow)
        require(sameResult(wide, mirel::core::decodeBase64(QByteArrayView(narrowed))),
                "UTF-16 overload differs on narrow units", input);
    else
        require(!wide, "UTF-16 overload accepts a unit above 255", input);
    return 0;
}
