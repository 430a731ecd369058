#pragma once

#include "protocol/e2e/sessioncipher.h"
#include "protocol/e2e/sessionkeys.h"

#include <QJsonObject>

#include <optional>

// Both parties' keys for one session, agreed the way a session agrees them:
// each from its own fresh key pair and the other's public point.
struct AgreedKeys {
    mirel::protocol::e2e::SessionKeys host;
    mirel::protocol::e2e::SessionKeys viewer;
};
AgreedKeys agreeSessionKeys(const QString &sessionId);

// A private payload as it travels: {"session_id": id, "sealed": Base64 of
// the sealed compact JSON}.
QJsonObject sealPayload(mirel::protocol::e2e::SessionCipher &sender, mirel::protocol::SignalingMessageType kind,
                        const QString &sessionId, const QJsonObject &payload);
// The payload back from that form; nothing when any step refuses it.
std::optional<QJsonObject> openPayload(mirel::protocol::e2e::SessionCipher &receiver,
                                       mirel::protocol::SignalingMessageType kind, const QJsonObject &sealedPayload);
