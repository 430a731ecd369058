#pragma once

#include "../capture/privatexserver.h"
#include "tempprofile.h"

#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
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
    ~EndToEndPeer();

    bool startDisplay();
    bool startClient(const QUrl &serverUrl);
    void stopClient();
    QString lastError() const { return errorText; }

    QString name() const { return peerName; }
    QString display() const { return xserver.display(); }
    const mirel::testsupport::TempProfile &profile() const { return tempProfile; }
    QString clientOutput() const;
    // The device ID shown on the home screen, as stored in config.json.
    QString publicId() const;

    // The visible top-level window of this client with exactly that title
    // (letters and spaces); 0 when none shows up within the time.
    quint64 waitForWindow(const QString &title, int timeoutMs = 10000) const;
    bool waitForWindowGone(const QString &title, int timeoutMs = 10000) const;

    QPoint windowPosition(quint64 window) const;
    bool focus(quint64 window) const;
    bool click(quint64 window, QPoint at) const; // window-relative, left button
    bool moveTo(quint64 window, QPoint at) const;
    bool typeText(const QString &text) const;
    bool pressKey(const QString &keyName) const;

    // The whole screen of this peer's display.
    QImage screenshot() const;

    // Waits until the audit log holds at least count records of the event.
    bool waitForAudit(const QString &event, int count = 1, int timeoutMs = 10000) const;
    QJsonObject lastAudit(const QString &event) const;
    int auditCount(const QString &event) const;
    bool waitForClientLog(const QString &message, int timeoutMs = 10000) const;

private:
    bool xdotool(const QStringList &arguments, QString *output = nullptr) const;
    QStringList visibleWindows(const QString &title) const;

    QString peerName;
    PrivateXServer xserver;
    mirel::testsupport::TempProfile tempProfile;
    std::unique_ptr<QProcess> client;
    QString errorText;
};
