#pragma once

#include "../capture/privatexserver.h"
#include "tempprofile.h"

#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// One side of an end-to-end session: an X display of its own, a throw-away
// profile and a real corvane process on that display, driven from outside
// with xdotool the way a user would, and watched through screenshots and the
// profile's logs.
class EndToEndPeer {
public:
    explicit EndToEndPeer(const QString &name);
    virtual ~EndToEndPeer();

    bool startDisplay();
    virtual bool startClient(const QUrl &serverUrl);
    void stopClient();
    QString lastError() const { return errorText; }

    QString name() const { return peerName; }
    QString display() const { return xserver.display(); }
    const mirel::testsupport::TempProfile &profile() const { return tempProfile; }
    QString clientOutput() const;
    // The device ID shown on the home screen, as stored in config.json.
    QString publicId() const;
    // Registered, on the signaling link, the main window up with its one-time
    // code; each within the time. lastError() names what was missing.
    bool waitUntilReady(int timeoutMs);
    // Types the device ID into the main window's connect bar and asks.
    bool askForSession(quint64 mainWindow, const QString &deviceId) const;

    // The visible top-level window of this client with exactly that title
    // (letters and spaces); 0 when none shows up within the time.
    quint64 waitForWindow(const QString &title, int timeoutMs = 10000) const;
    bool waitForWindowGone(const QString &title, int timeoutMs = 10000) const;

    QRect windowGeometry(quint64 window) const;
    QPoint windowPosition(quint64 window) const;
    bool focus(quint64 window) const;
    bool click(quint64 window, QPoint at) const; // window-relative, left button
    bool moveTo(quint64 window, QPoint at) const;
    bool typeText(const QString &text) const;
    bool pressKey(const QString &keyName) const;

    // The whole screen of this peer's display.
    QImage screenshot() const;
    // Until two looks in a row at that part of the screen agree: its painting has settled.
    bool waitUntilSteady(const QRect &area, int timeoutMs) const;

    // Waits until the audit log holds at least count records of the event.
    bool waitForAudit(const QString &event, int count = 1, int timeoutMs = 10000) const;
    QJsonObject lastAudit(const QString &event) const;
    int auditCount(const QString &event) const;
    bool waitForClientLog(const QString &message, int timeoutMs = 10000) const;

protected:
    // Runs the program as this peer's client: the profile's environment, the
    // display and the server's address, and the extra variables on top.
    bool launch(const QString &program, const QStringList &arguments, const QUrl &serverUrl,
                const QProcessEnvironment &extra);
    // Where the client keeps config.json and its logs: the profile's data folder unless set.
    void setDataDirectory(const QString &path) { dataFolder = path; }
    void setLastError(const QString &text) { errorText = text; }

private:
    bool xdotool(const QStringList &arguments, QString *output = nullptr) const;
    QStringList visibleWindows(const QString &title) const;
    QString logPath(const QString &fileName) const;

    QString peerName;
    PrivateXServer xserver;
    mirel::testsupport::TempProfile tempProfile;
    QString dataFolder = tempProfile.dataDirectory();
    std::unique_ptr<QProcess> client;
    QString errorText;
};
