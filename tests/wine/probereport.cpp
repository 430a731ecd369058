/*
 * Turns the probe's key=value report into a ProbeReport; only a clicks= line marks it present, so
 * a missing or empty file reads as absent.
 */
#include "probereport.h"

#include "tempprofile.h"

ProbeReport ProbeReport::read(const QString &path)
{
    ProbeReport report;
    const QByteArray bytes = mirel::testsupport::readFile(path);
    for (const QByteArray &line : bytes.split('\n')) {
        const QString value = QString::fromUtf8(line.mid(line.indexOf('=') + 1));
        if (line.startsWith("clicks=")) {
            report.present = true;
            report.clicks = value.toInt();
        } else if (line.startsWith("click=")) {
            // "120,45" becomes QPoint(120, 45); a missing part reads as 0.
            report.lastClick = QPoint(value.section(QLatin1Char(','), 0, 0).toInt(),
                                      value.section(QLatin1Char(','), 1, 1).toInt());
        } else if (line.startsWith("text=")) {
            report.text = value;
        }
    }
    return report;
}
