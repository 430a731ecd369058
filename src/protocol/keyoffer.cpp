/*
 * Parses and writes the e2e key offer object. Each text member's type and length and the version
 * are checked before any value is taken.
 */
#include "protocol/keyoffer.h"

namespace mirel::protocol {
namespace {

// An absent optional member reads as an empty string. A member that is present must be a string
// within the limit, and a required member must also be non-empty; nullopt means the offer is
// rejected.
std::optional<QString> boundedText(const QJsonObject &object, QLatin1String name, bool required)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() && !required)
        return QString();
    if (!value.isString() || value.toString().size() > KeyOffer::maxMemberLength
        || (required && value.toString().isEmpty()))
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<KeyOffer> KeyOffer::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue version = object.value(QLatin1String("version"));
    const auto key = boundedText(object, QLatin1String("key"), true);
    const auto signature = boundedText(object, QLatin1String("signature"), true);
    const auto target = boundedText(object, QLatin1String("target"), false);
    if (!version.isDouble() || version.toDouble() != currentVersion || !key || !signature || !target)
        return std::nullopt;
    return KeyOffer{currentVersion, *key, *signature, *target};
}

QJsonObject KeyOffer::toJson() const
{
    QJsonObject object{{QLatin1String("version"), version},
                       {QLatin1String("key"), key},
                       {QLatin1String("signature"), signature}};
    // An empty target is left out, so an offer without one reads back through fromJson with an
    // empty target.
    if (!target.isEmpty())
        object.insert(QLatin1String("target"), target);
    return object;
}

} // namespace mirel::protocol
