#pragma once

#include "network/networkstats.h"

#include <QObject>
#include <QString>

namespace mirel::network {

// Placeholder for link measurement and quality advice: it measures nothing
// and never signals; it fixes the signals later measurement work will use.
class NetworkQualityMonitor : public QObject {
    Q_OBJECT
public:
    explicit NetworkQualityMonitor(QObject *parent = nullptr);

    NetworkStats stats() const;
    QString suggestion() const;

Q_SIGNALS:
    void statsChanged(const mirel::network::NetworkStats &stats);
    void qualityModeSuggested(const QString &mode, const QString &reason);

private:
    NetworkStats currentStats;
    QString currentSuggestion = QStringLiteral("Auto Recommended");
};

} // namespace mirel::network

Q_DECLARE_METATYPE(mirel::network::NetworkQualityMonitor)
