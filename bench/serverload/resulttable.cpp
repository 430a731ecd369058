/*
 * Turns each setup's measurements into a plain-text table. cells formats one row in the same
 * column order as the header built in render, and details adds free-form lines per setup. render
 * pads every column to its widest cell and then appends the detail blocks. Missing data shows as a
 * dash rather than as zero.
 */
#include "resulttable.h"

#include <algorithm>

namespace mirel::serverload {

namespace {

// Two decimals below 10 and one from 10 up: 3.456 gives 3.46, and 12.34 gives 12.3.
QString milliseconds(double value)
{
    return QString::number(value, 'f', value < 10 ? 2 : 1);
}

QString percentiles(const LatencySamples &samples)
{
    // Setups without samples show a dash instead of percentiles.
    if (samples.count() == 0)
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2 / %3")
        .arg(milliseconds(samples.percentileMs(0.50)), milliseconds(samples.percentileMs(0.95)),
             milliseconds(samples.percentileMs(0.99)));
}

QString share(qint64 part, qint64 whole)
{
    // With part 5 and whole 200 this gives 5 of 200 (2.50 %); a whole of 0 reports 0.00 % instead
    // of dividing by zero.
    const double percent = whole > 0 ? 100.0 * double(part) / double(whole) : 0.0;
    return QStringLiteral("%1 of %2 (%3 %)").arg(part).arg(whole).arg(QString::number(percent, 'f', 2));
}

QString seconds(double value)
{
    return QStringLiteral("%1 s").arg(QString::number(value, 'f', value < 10 ? 2 : 1));
}

} // namespace

QStringList ResultTable::cells(const SetupResult &r)
{
    // A negative CPU time, the default when nothing was read, or no streaming time gives a dash.
    // Otherwise 12 s over 60 s of streaming reads 12.0 s (20 % of a core).
    const QString cpu = r.serverCpuSeconds < 0 || r.streamingSeconds <= 0
                            ? QStringLiteral("-")
                            : QStringLiteral("%1 (%2 % of a core)")
                                  .arg(seconds(r.serverCpuSeconds))
                                  .arg(qRound(100.0 * r.serverCpuSeconds / r.streamingSeconds));
    // Bytes become mebibytes in the last cell: 52428800 bytes shows as 50.0 MB.
    return {r.setup,
            QString::number(r.devices),
            QString::number(r.sessions),
            seconds(r.streamingSeconds),
            QStringLiteral("%1 / %2").arg(seconds(r.registerSeconds), seconds(r.linkSeconds)),
            percentiles(r.inputLatency),
            percentiles(r.frameLatency),
            share(r.framesDropped(), r.framesSent),
            QStringLiteral("%1 of %2").arg(r.controlLost()).arg(r.controlSent),
            cpu,
            QStringLiteral("%1 MB").arg(QString::number(double(r.serverPeakBytes) / (1024.0 * 1024.0), 'f', 1))};
}

QStringList ResultTable::details(const SetupResult &r)
{
    QStringList lines;
    // A failed run still gets its row; the reason leads its details.
    if (!r.completed)
        lines << QStringLiteral("NOT COMPLETED: %1").arg(r.failure);
    lines << r.notes;
    // The total counts every registered device: 100 idle plus 20 sessions with two parties each
    // gives 140.
    lines << QStringLiteral("%1 devices registered and linked (%2 idle, %3 session parties); %4 heartbeats sent on the links")
                 .arg(r.devices + 2 * r.sessions)
                 .arg(r.devices)
                 .arg(2 * r.sessions)
                 .arg(r.heartbeatsSent);
    // The split into crossing and same-instance sessions only means something with several
    // instances.
    if (r.instances > 1) {
        lines << QStringLiteral("%1 instances; %2 of %3 sessions have host and viewer on different ones")
                     .arg(r.instances)
                     .arg(r.acrossInstances.sessions)
                     .arg(r.sessions);
        lines << QStringLiteral("  across instances: input %1 ms, frames %2 ms")
                     .arg(percentiles(r.acrossInstances.input), percentiles(r.acrossInstances.frame));
        lines << QStringLiteral("  on one instance:  input %1 ms, frames %2 ms")
                     .arg(percentiles(r.withinInstance.input), percentiles(r.withinInstance.frame));
    }
    lines << QStringLiteral("%1 links closed by the server, %2 error messages received").arg(r.linksCutOff).arg(r.errorsReceived);
    lines << QStringLiteral("while streaming: load generator CPU %1 (on the same cores as the server); "
                            "all cores %2 % busy, %3 % taken by the hypervisor (steal)")
                 .arg(seconds(r.generatorCpuSeconds))
                 .arg(qRound(r.machineBusyPercent))
                 .arg(qRound(r.machineStealPercent));
    return lines;
}

QString ResultTable::render(const QList<SetupResult> &results)
{
    QList<QStringList> rows = {{QStringLiteral("setup"), QStringLiteral("devices"), QStringLiteral("sessions"),
                                QStringLiteral("streamed"), QStringLiteral("register / link"),
                                QStringLiteral("input p50 / p95 / p99 ms"), QStringLiteral("frame p50 / p95 / p99 ms"),
                                QStringLiteral("frames dropped"), QStringLiteral("control lost"),
                                QStringLiteral("server CPU"), QStringLiteral("server peak memory")}};
    for (const SetupResult &result : results)
        rows << cells(result);
    // One width per header column, grown to the longest text in that column across all rows.
    QList<qsizetype> widths(rows.constFirst().size(), 0);
    for (const QStringList &row : std::as_const(rows)) {
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row.at(i).size());
    }
    QString text;
    for (const QStringList &row : std::as_const(rows)) {
        QStringList padded;
        for (qsizetype i = 0; i < row.size(); ++i)
            padded << row.at(i).leftJustified(widths.at(i));
        text += QStringLiteral("| %1 |\n").arg(padded.join(QStringLiteral(" | ")));
        // Comparing addresses picks out the header row, which is followed by a dash rule of the
        // same widths.
        if (&row == &rows.constFirst()) {
            QStringList rules;
            for (const qsizetype width : std::as_const(widths))
                rules << QString(width, QLatin1Char('-'));
            // Widths 5 and 7 give |-------|---------|, which matches cells written as | x | y |
            // with one space on each side.
            text += QStringLiteral("|-%1-|\n").arg(rules.join(QStringLiteral("-|-")));
        }
    }
    // Detail blocks follow the whole table, one per setup in the same order, each line indented by
    // two spaces.
    for (const SetupResult &result : results) {
        text += QStringLiteral("\n%1:\n").arg(result.setup);
        for (const QString &line : details(result))
            text += QStringLiteral("  %1\n").arg(line);
    }
    return text;
}

} // namespace mirel::serverload
