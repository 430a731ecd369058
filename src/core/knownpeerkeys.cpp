/*
 * Keeps a newest-first list of device-ID and public-key pairs in config and checks presented keys
 * against it. Every call reloads the list from config, and remember writes it back and saves at
 * once, so the stored list is the only state. IDs are normalized both on load and on every lookup,
 * so different spellings of one ID match.
 */
#include "core/knownpeerkeys.h"

#include "core/recentdevices.h"
#include "protocol/deviceid.h"
#include "protocol/wiremembers.h"
#include "storage/configstore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace mirel::core {
namespace {

const QString settingKey = QStringLiteral("security.known_peer_keys");

} // namespace

KnownPeerKeys::KnownPeerKeys(ConfigStore *config) : config(config) {}

bool KnownPeerKeys::belongsTo(const QString &publicKey, const QString &deviceId)
{
    // With AbortOnBase64DecodingErrors, malformed Base64 yields no value and the key is rejected,
    // rather than partly decoded.
    const auto blob = QByteArray::fromBase64Encoding(publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!blob)
        return false;
    const QString derived = protocol::derivePublicId(*blob);
    // An empty derived ID is never a match.
    return !derived.isEmpty() && normalizeDeviceId(derived) == normalizeDeviceId(deviceId);
}

KnownPeerKeys::Check KnownPeerKeys::check(const QString &deviceId, const QString &publicKey) const
{
    const QString id = normalizeDeviceId(deviceId);
    // Only the first entry for the ID decides. Keys are compared as exact text, so the same key in
    // other Base64 spelling counts as Changed.
    for (const Entry &entry : load()) {
        if (entry.deviceId == id)
            return entry.publicKey == publicKey ? Check::Same : Check::Changed;
    }
    return Check::Unknown;
}

void KnownPeerKeys::remember(const QString &deviceId, const QString &publicKey)
{
    const QString id = normalizeDeviceId(deviceId);
    if (id.isEmpty() || publicKey.isEmpty())
        return;
    QList<Entry> entries = load();
    // If the pair is already at the front, nothing is written, so a repeat session with a known
    // peer does not save config again.
    if (!entries.isEmpty() && entries.first().deviceId == id && entries.first().publicKey == publicKey)
        return;
    // Any older entry for the ID is removed before prepending, so each ID appears once. Truncation
    // then drops the oldest entries from the tail.
    entries.removeIf([&id](const Entry &entry) { return entry.deviceId == id; });
    entries.prepend({id, publicKey});
    if (entries.size() > maxPeers)
        entries.resize(maxPeers);
    store(entries);
}

QList<KnownPeerKeys::Entry> KnownPeerKeys::load() const
{
    QList<Entry> entries;
    const QJsonArray stored = QJsonValue::fromVariant(config->value(settingKey)).toArray();
    for (const QJsonValue &value : stored) {
        const QJsonObject object = value.toObject();
        const QString id = normalizeDeviceId(object.value(protocol::member::deviceId).toString());
        const QString key = object.value(protocol::member::publicKey).toString();
        // Stored entries lacking an ID or key are skipped, so they never match a lookup.
        if (!id.isEmpty() && !key.isEmpty())
            entries.append({id, key});
    }
    return entries;
}

void KnownPeerKeys::store(const QList<Entry> &entries)
{
    QJsonArray stored;
    for (const Entry &entry : entries)
        stored.append(QJsonObject{{protocol::member::deviceId, entry.deviceId},
                                  {protocol::member::publicKey, entry.publicKey}});
    config->setValue(settingKey, stored.toVariantList());
    config->save();
}

} // namespace mirel::core
