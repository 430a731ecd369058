/*
 * Registers NetworkStats and the monitor by name with Qt's meta-type system when the library
 * loads, and returns the stored stats and suggestion unchanged; no code here ever updates either
 * value.
 */
#include "network/networkqualitymonitor.h"

namespace mirel::network {

namespace {

void registerNetworkQualityTypes()
{
    qRegisterMetaType<NetworkStats>("mirel::network::NetworkStats");
    qRegisterMetaType<NetworkQualityMonitor>("mirel::network::NetworkQualityMonitor");
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerNetworkQualityTypes)

NetworkQualityMonitor::NetworkQualityMonitor(QObject *parent) : QObject(parent) {}

NetworkStats NetworkQualityMonitor::stats() const
{
    return currentStats;
}

QString NetworkQualityMonitor::suggestion() const
{
    return currentSuggestion;
}

} // namespace mirel::network
