#pragma once

#include <QDateTime>
#include <QString>

namespace mirel::core {

constexpr int supportCodeValiditySeconds = 600;

// Six characters of an alphabet without look-alikes (no I, O, 0, 1), "XXX-XXX".
QString generateLocalSupportCode();
// "Expires in mm:ss" for the time left until expiry (never negative).
QString supportCodeExpiryText(const QDateTime &expiry, const QDateTime &now);

} // namespace mirel::core
