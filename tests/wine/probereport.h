#pragma once

#include <QPoint>
#include <QString>

// What the probe window of the Windows build says reached its text field.
struct ProbeReport {
    bool present = false; // the probe has written its report
    int clicks = 0;
    QPoint lastClick;     // in the host's screen pixels
    QString text;

    // The report file as the probe writes it; not present when missing.
    static ProbeReport read(const QString &path);
};
