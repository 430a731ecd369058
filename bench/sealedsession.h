#pragma once

#include "core/sessionsecurity.h"

#include <QString>

// Both ends of one encrypted session, agreed the way a session agrees them:
// each from its own fresh key pair and the other's public point.
struct SealedSession {
    mirel::core::SessionSecurity host;
    mirel::core::SessionSecurity viewer;
};
SealedSession establishSealedSession(const QString &sessionId);
