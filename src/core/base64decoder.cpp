/*
 * Decodes strict standard Base64 through a 256-entry table built at compile time, with one
 * template serving byte and UTF-16 input; malformed input gives nothing, never partial output.
 */
#include "core/base64decoder.h"

#include <QString>
#include <array>

namespace mirel::core {

namespace {

// Every code unit outside the alphabet, including '=', maps to this value, whose top two bits are
// set.
constexpr quint8 invalid = 0xFF;

constexpr std::array<quint8, 256> makeTable()
{
    std::array<quint8, 256> table{};
    for (auto &entry : table)
        entry = invalid;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (quint8 i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr std::array<quint8, 256> table = makeTable();

// Works on any sequence of code units below 256 (Latin-1 bytes or UTF-16).
template <typename Unit>
std::optional<QByteArray> decode(const Unit *text, qsizetype length)
{
    if (length % 4 != 0)
        return std::nullopt;
    if (length == 0)
        return QByteArray();
    const qsizetype padding = (text[length - 1] == '=') + (text[length - 2] == '=');
    // Output is three bytes per group minus the padding: 8 characters ending in one '=' give
    // 8/4*3-1 = 5 bytes.
    QByteArray out(length / 4 * 3 - padding, Qt::Uninitialized);
    auto *target = reinterpret_cast<quint8 *>(out.data());
    auto value = [text](qsizetype i) -> quint32 {
        const auto unit = static_cast<quint32>(text[i]);
        return unit < 256 ? table[unit] : invalid;
    };
    // A padded last group is left out of this loop and decoded separately below.
    const qsizetype fullGroups = length / 4 - (padding > 0);
    for (qsizetype group = 0; group < fullGroups; ++group) {
        const qsizetype i = group * 4;
        const quint32 a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
        // Valid values run from 0 to 63, so any bit of 0xC0 set means one of the four characters
        // was invalid.
        if ((a | b | c | d) & 0xC0)
            return std::nullopt;
        const quint32 bits = a << 18 | b << 12 | c << 6 | d;
        *target++ = quint8(bits >> 16);
        *target++ = quint8(bits >> 8);
        *target++ = quint8(bits);
    }
    if (padding > 0) {
        const qsizetype i = length - 4;
        // With two '=' the third character is padding, so it counts as zero instead of being
        // looked up.
        const quint32 a = value(i), b = value(i + 1), c = padding == 2 ? 0 : value(i + 2);
        if ((a | b | c) & 0xC0)
            return std::nullopt;
        const quint32 bits = a << 18 | b << 12 | c << 6;
        *target++ = quint8(bits >> 16);
        if (padding == 1)
            *target++ = quint8(bits >> 8);
    }
    return out;
}

} // namespace

std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    return decode(reinterpret_cast<const quint8 *>(text.data()), text.size());
}

std::optional<QByteArray> decodeBase64(QStringView text)
{
    return decode(text.utf16(), text.size());
}

} // namespace mirel::core
