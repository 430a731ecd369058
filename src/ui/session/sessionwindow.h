#pragma once

#include "input/inputevent.h"
#include "ui/session/remotesurfacewidget.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;

namespace mirel::ui {

class CorvaneIconButton;
class PeerTextLabel;

// The surface of one live session, on either side of it. Viewer mode (0): the
// remote desktop in a dark shell under a floating toolbar that hides itself
// 1400 ms after the pointer stops. Host mode (1): a small always-on-top window
// with who is connected, the time left of the approval, the host's controls
// and the session's activity. The window only reports intents; its owner
// drives it through the operations.
class SessionWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int ViewerMode = 0;
    static constexpr int HostMode = 1;

    explicit SessionWindow(QWidget *parent = nullptr);

    void setSessionMode(int mode);
    void setPeerName(const QString &name);
    void setStatusMessage(const QString &text);
    void setRemoteControlEnabled(bool enabled);
    // Host mode: control paused for the viewer. Viewer mode: this side's
    // own input paused, locally.
    void setPausedState(bool paused);
    // The signaling link dropped (true) or is back (false).
    void setReconnecting(bool reconnecting);
    void setTargetStage(RemoteSurfaceWidget::TargetStage stage);
    void setRemoteFrame(const QImage &frame);
    void clearRemoteFrame();
    void addActivity(const QString &text);
    // Host mode: the approval's time left, and the offer to extend it while
    // extensionOffered; clearApprovalTime() hides both until the next report.
    void setApprovalTime(int secondsLeft, bool extensionOffered);
    void clearApprovalTime();
    // A remote click or key aimed at one of this program's windows was dropped.
    void noteRemoteInputBlocked();
    // What the two users can compare: the session's six-digit code and the
    // peer's key fingerprint; an empty code says the session is not encrypted.
    void setSessionSecurity(const QString &sessionCode, const QString &peerFingerprint);

    int sessionMode() const { return mode; }
    bool isControlPaused() const { return controlPaused; }
    bool areControlsPinned() const { return keepControlsVisible; }
    QString currentQualityMode() const { return qualityMode; }
    RemoteSurfaceWidget *remoteSurface() const { return surface; }

Q_SIGNALS:
    void pauseControlRequested(bool paused);
    void fileTransferRequested();
    void chatRequested();
    void disconnectRequested();
    void qualityModeChanged(QString qualityMode);
    void inputEventRequested(mirel::input::InputEvent event);
    void extendApprovalRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Panels (sessionwindow_panels.cpp).
    QFrame *buildIdentityPanel();
    CorvaneIconButton *addPermissionTile(QGridLayout *grid, int row, int column, int glyph,
                                         const QString &label, const QString &toolTip);
    QFrame *buildSurfaceShell();
    QFrame *buildAssistantPanel();
    QWidget *buildActivityTab();
    QWidget *buildFileShareTab();
    void openFileShareTab();

    // Floating toolbar (sessionwindow_toolbar.cpp).
    void buildToolbar();
    CorvaneIconButton *addToolbarButton(int glyph, const QString &text, const char *accent, int size);
    void buildQualityMenu();
    void chooseQualityMode(const QString &mode);
    void showQualityMenu();
    void placeToolbar();
    QPoint clampToolbarPosition(QPoint position, QSize size) const;
    void applyControlsVisible(bool visible);
    void revealControls();
    void togglePin();
    void updatePinButton();
    void hideControls();
    void autoHideControls();
    void restartAutoHide();
    bool handleToolbarDrag(QEvent *event);
    void handleHover(QObject *watched, QEvent *event);

    // Window-wide rules (sessionwindow.cpp).
    void applySessionMode();
    void fitHostHeight();
    void restyle();
    void togglePause();
    // After a toolbar action the keys go to the remote desktop again.
    void returnFocusToSurface();
    void toggleFullScreen();
    void updateFullScreenButton();
    void switchApp();

    int mode = ViewerMode;
    bool controlPaused = false;
    bool controlsVisible = true;
    bool keepControlsVisible = false;
    bool draggingToolbar = false;
    QString lastActivity;

    QLabel *captionLabel = nullptr;
    QLabel *statusPill = nullptr;
    PeerTextLabel *peerHeadline = nullptr;
    QLabel *approvalTimeLabel = nullptr;
    QPushButton *extendButton = nullptr;
    QLabel *peerSub = nullptr;
    // The same text in each mode's place: the host's panel, the viewer's toolbar.
    QLabel *hostSecurityLabel = nullptr;
    QLabel *viewerSecurityLabel = nullptr;
    RemoteSurfaceWidget *surface = nullptr;
    CorvaneIconButton *pauseButton = nullptr;
    CorvaneIconButton *pauseTile = nullptr;
    QLabel *pauseTileLabel = nullptr;
    CorvaneIconButton *fullScreenButton = nullptr;
    CorvaneIconButton *disconnectButton = nullptr;
    QFrame *toolbar = nullptr;
    CorvaneIconButton *pinButton = nullptr;
    CorvaneIconButton *switchAppButton = nullptr;
    CorvaneIconButton *fileShareButton = nullptr;
    CorvaneIconButton *moveHandle = nullptr;
    CorvaneIconButton *qualityButton = nullptr;
    QMenu *qualityMenu = nullptr;
    QWidget *centralWidget = nullptr;
    QFrame *surfaceShell = nullptr;
    QFrame *identityPanel = nullptr;
    QFrame *assistantPanel = nullptr;
    QTabWidget *assistantTabs = nullptr;
    QListWidget *activityList = nullptr;

    QTimer autoHideTimer;
    QPoint dragOffset;
    QPoint toolbarPosition;
    bool toolbarPositioned = false;
    QString qualityMode = QStringLiteral("Auto");
};

} // namespace mirel::ui
