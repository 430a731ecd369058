#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace mirel::protocol {

// The "e2e" member of a session request or acceptance: the party's
// ephemeral key for this one session, signed with its device key.
//   {"version": 1, "key": Base64 of the 65-byte point, "signature": Base64,
//    "target": the viewer's target exactly as sent (the viewer's offer only)}
// The target travels along because the viewer's signature covers it and the
// host, which never saw what the viewer typed, must check it names itself.
struct KeyOffer {
    static constexpr int currentVersion = 1;
    // Base64 of a 65-byte point is 88 characters, of a 64-byte signature 88;
    // a target is an ID or a code. Anything longer is not an offer.
    static constexpr int maxMemberLength = 128;

    int version = currentVersion;
    QString key;
    QString signature;
    QString target;

    // Nothing when the value is not an object of this form (unknown members
    // are left out, so only the form's members travel on).
    static std::optional<KeyOffer> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};

} // namespace mirel::protocol
