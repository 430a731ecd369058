/*
 * Reads the aggregate cpu line of /proc/stat, and compares two readings as shares of the elapsed
 * ticks: busy time is the part spent neither idle, in iowait nor stolen, and steal is the part
 * taken by the hypervisor.
 */
#include "machineusage.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace mirel::serverload {

MachineUsage MachineUsage::now()
{
    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice"
    MachineUsage usage;
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return usage;
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    // Fields 1 to 8 run from user through steal; a shorter line or another first word leaves every
    // total at zero.
    if (fields.size() < 9 || fields.constFirst() != "cpu")
        return usage;
    // guest time is already counted in user time.
    for (int i = 1; i <= 8; ++i)
        usage.total += fields.at(i).toLongLong();
    usage.idle = fields.at(4).toLongLong() + fields.at(5).toLongLong();
    usage.steal = fields.at(8).toLongLong();
    return usage;
}

double MachineUsage::busyPercentSince(const MachineUsage &earlier) const
{
    const qint64 span = total - earlier.total;
    // For example, total +1000, idle +600 and steal +50 give 100*(1000-600-50)/1000 = 35 percent
    // busy.
    return span > 0 ? 100.0 * double(span - (idle - earlier.idle) - (steal - earlier.steal)) / double(span) : 0;
}

double MachineUsage::stealPercentSince(const MachineUsage &earlier) const
{
    const qint64 span = total - earlier.total;
    return span > 0 ? 100.0 * double(steal - earlier.steal) / double(span) : 0;
}

} // namespace mirel::serverload
