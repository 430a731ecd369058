#include "processusage.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace mirel::serverload {

namespace {

QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

double ProcessUsage::cpuSeconds(qint64 pid)
{
    // The command name may hold spaces and parentheses: count fields from
    // the last ')'. utime and stime are fields 14 and 15, in clock ticks.
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(fields.at(11).toLongLong() + fields.at(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

qint64 ProcessUsage::peakResidentBytes(qint64 pid)
{
    for (const QByteArray &line : readProcFile(pid, "status").split('\n')) {
        if (line.startsWith("VmHWM:")) // "VmHWM:    21344 kB"
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace mirel::serverload
