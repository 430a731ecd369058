#pragma once

#include "core/recentdevice.h"
#include "input/inputevent.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace mirel::ui {

class ConnectionBar;
class SessionWindow;
class StatusPill;
class ToastNotification;
class WindowControlButton;

// "482913775" → "482 913 775": digits in groups of three from the left, when
// there are at least six; shorter texts come back trimmed.
QString formatDeviceId(const QString &text);

// The whole client area of the main window: its own title bar with session
// tabs and window buttons, the dashboard, and the embedded viewer session.
// It only turns user actions into requests and shows what it is told.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget *parent = nullptr);

    void setDeviceId(const QString &id);
    void setSupportCode(const QString &code);
    void setRecentDevices(const QList<core::RecentDevice> &devices);
    void setStatusText(const QString &text);
    void setSessionStatus(const QString &text);
    void showToast(const QString &text);
    void setAuthState(bool signedIn, const QString &email, const QString &provider);
    void setAuthBusy(bool busy);
    void beginOutgoingSession(const QString &target);
    void prepareHostSession();
    void activateViewerSession(const QString &peerName);
    // The running viewer session's code and peer key fingerprint (see SessionWindow).
    void setSessionSecurity(const QString &sessionCode, const QString &peerFingerprint);
    void showRemoteFrame(const QImage &image);
    void setRemoteControlAllowed(bool allowed);
    // The signaling link dropped (true) or is back (false).
    void setLinkLost(bool lost);
    void endSession();

    // For tests and the main window: the widgets a user works with.
    ConnectionBar *connectionBar() const { return connectBar; }
    QTabBar *tabBar() const { return tabs; }
    SessionWindow *sessionView() const { return sessionWindow; }
    QPushButton *accountButton() const { return accountAction; }
    QListWidget *recentList() const { return fullDeviceList; }
    QListWidget *favoriteList() const { return compactDeviceList; }
    bool isSessionActive() const { return sessionActive; }
    bool isSessionConnected() const { return sessionConnected; }
    // Columns the three reflowing grids use at the current width.
    QList<int> gridColumns() const;

Q_SIGNALS:
    void copyIdRequested();
    void shareIdRequested();
    void showQrRequested();
    void regenerateCodeRequested();
    void connectRequested(const QString &targetIdOrCode);
    void unattendedAccessRequested();
    void fileTransferRequested();
    void settingsRequested();
    void accountRequested();
    void sessionDisconnectRequested();
    void sessionInputEventRequested(const mirel::input::InputEvent &event);
    void sessionQualityModeChanged(const QString &qualityMode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Building (homescreen.cpp).
    QWidget *buildTitleBar();
    QWidget *buildDashboardPage();
    QWidget *buildCommandShell();
    QWidget *buildSectionBar();
    QWidget *buildSessionPage();

    // Sections and lists (homescreen_sections.cpp).
    QWidget *buildSectionSurface();
    QWidget *buildNewsPage();
    QWidget *buildDevicePage(bool compact);
    QWidget *buildInvitationsPage();
    QListWidget *makeDeviceList(bool compact);
    void fillDeviceList(QListWidget *list, const QList<core::RecentDevice> &devices, bool compact);
    void pickDevice(QListWidgetItem *item);
    void relayout();
    void submitConnect();

    // Tabs and session pages (homescreen_tabs.cpp).
    bool isDashboardTab(int index) const;
    // The tab that shows the live session, or -1.
    int liveTabIndex() const;
    void markLiveTab(int index);
    int addSessionTab(const QString &title);
    void ensureSessionTab(const QString &title);
    void refreshTabButtons();
    void closeTab(int index);
    void resetTabs();
    void openNewSessionTab();
    void updatePage();
    void updateChrome();

    // Window handling (homescreen_window.cpp).
    bool filterTitleBar(QEvent *event);
    void toggleMaximized();
    void updateMaximizeGlyph();

    bool dragging = false;
    QPoint dragOffset;
    bool sessionActive = false;
    bool sessionConnected = false;
    bool hostSession = false;
    QString deviceId;
    QString supportCode;
    QString statusText;
    QString accountEmail;
    QList<QWidget *> newsCards;
    QList<QWidget *> secondaryCards;
    QList<QWidget *> quickActionCards;

    QWidget *titleBar = nullptr;
    // The close button of the one tab that shows the live session: a tab's
    // identity that survives other tabs opening and closing.
    QPointer<QWidget> liveTabButton;
    QTabBar *tabs = nullptr;
    QPushButton *accountAction = nullptr;
    WindowControlButton *maximizeButton = nullptr;
    QStackedWidget *mainStack = nullptr;
    QWidget *dashboardPage = nullptr;
    QWidget *sessionPage = nullptr;
    ConnectionBar *connectBar = nullptr;
    QLabel *idLabel = nullptr;
    QLabel *idChip = nullptr;
    QLabel *supportCodeLabel = nullptr;
    QPushButton *copyIdButton = nullptr;
    QPushButton *inviteButton = nullptr;
    StatusPill *sectionPill = nullptr;
    QStackedWidget *sectionStack = nullptr;
    QGridLayout *newsGrid = nullptr;
    QGridLayout *secondaryGrid = nullptr;
    QGridLayout *quickActionGrid = nullptr;
    QListWidget *compactDeviceList = nullptr;
    QListWidget *fullDeviceList = nullptr;
    QStackedWidget *favoritesStack = nullptr;
    QStackedWidget *recentStack = nullptr;
    SessionWindow *sessionWindow = nullptr;
    ToastNotification *toast = nullptr;
};

} // namespace mirel::ui
