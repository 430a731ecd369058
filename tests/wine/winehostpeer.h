#pragma once

#include "peer.h"
#include "probereport.h"
#include "wineprefix.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QUrl>

#include <memory>

// The host of a session as a Windows user has it: the Windows build's
// corvane.exe under Wine on this peer's display, in a Wine prefix of its own.
// Beside it a probe window of the Windows build stands on the same desktop
// and reports what reached its text field.
class WineHostPeer : public EndToEndPeer {
public:
    explicit WineHostPeer(const QString &name);
    ~WineHostPeer() override;

    // Makes the prefix; the first in a build folder takes the longest.
    bool prepareWine();
    bool startClient(const QUrl &serverUrl) override;
    // The probe window at that place on the desktop, up once it has reported.
    bool startProbe(const QRect &geometry, int timeoutMs);
    ProbeReport probeReport() const;
    // The last lines of the client's log: a program under Wine writes nothing to its output.
    QString clientLogTail(int lines) const;
    // Ends every Windows program of the prefix, the client among them.
    void stopWine();

private:
    // The prefix's, for programs run through scripts/wine-run on this peer's display.
    QProcessEnvironment wineEnvironment() const;
    QString probeReportPath() const;
    QString clientDataFolder() const;

    std::unique_ptr<mirel::testsupport::WinePrefix> prefix;
    std::unique_ptr<QProcess> probe;
};
