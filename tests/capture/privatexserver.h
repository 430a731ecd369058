#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// An Xvfb of this test's own, for what the shared one must not suffer:
// being killed, or running without some extensions.
class PrivateXServer {
public:
    ~PrivateXServer();

    // Screen 0's size and depth for the next start, e.g. "1366x768x24".
    void setScreen(const QString &geometry) { screen = geometry; }
    // Any free display number when none is given; true once it accepts clients.
    bool start(const QStringList &extraArguments = {}, int displayNumber = -1);
    // Ends the server the hard way, as a crash would.
    void kill();

    int displayNumber() const { return displayIndex; }
    QString display() const { return QStringLiteral(":%1").arg(displayIndex); }

private:
    std::unique_ptr<QProcess> process;
    int displayIndex = -1;
    QString screen = QStringLiteral("640x480x24");
};
