#pragma once

#include <QList>
#include <QString>

namespace mirel {
class ConfigStore;
}

namespace mirel::core {

// The device key of every peer this device has had a session with, so a
// known ID that later presents another key is noticed. Kept in config.json
// beside the recent devices ("security.known_peer_keys", newest first).
class KnownPeerKeys {
public:
    enum class Check { Unknown, Same, Changed };

    // A device of a few hundred peers stays well inside this; the oldest go first.
    static constexpr int maxPeers = 500;

    explicit KnownPeerKeys(ConfigStore *config);

    // Whether the device ID derives from the key (Base64 of the blob): what
    // the server says about a peer's key is checked, not believed.
    static bool belongsTo(const QString &publicKey, const QString &deviceId);

    // How the key (Base64 of the device key blob, as the server sent it)
    // compares with the one kept for the ID.
    Check check(const QString &deviceId, const QString &publicKey) const;
    // Keeps the key for the ID (replacing an earlier one), newest first.
    void remember(const QString &deviceId, const QString &publicKey);

private:
    struct Entry {
        QString deviceId; // normalized
        QString publicKey;
    };
    QList<Entry> load() const;
    void store(const QList<Entry> &entries);

    ConfigStore *config;
};

} // namespace mirel::core
