/*
 * Builds the three panels of the session window's central area: the host's identity column with
 * permission tiles, security line, approval time and disconnect button; the shell that holds the
 * remote surface; and the tabbed assistant panel with its activity and file-share tabs. Each
 * builder stores the widgets it creates in the window's members, so the window's operations can
 * update them later, and wires clicks either to the window's own slots or straight to its intent
 * signals. The tab indices used by the tiles and openFileShareTab come from the order
 * buildAssistantPanel adds its tabs, and assistantTabs must exist before any tile is clicked.
 */
#include "core/sessioncontroller.h"
#include "ui/style/corvaneavatarart.h"
#include "ui/style/corvanebrandmark.h"
#include "ui/style/corvaneiconbutton.h"
#include "ui/style/peertextlabel.h"
#include "ui/session/remotesurfacewidget.h"
#include "ui/session/sessionwindow.h"
#include "ui/style/styledlabel.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mirel::ui {

namespace {

// The button is created without a parent; the layout it is added to gives it one.
QPushButton *makePushButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFrame *makePanel(const QString &objectName, QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(objectName);
    return panel;
}

// The layout is installed on owner directly, so owner must not have a layout yet; the one margin
// is used on all four sides.
QVBoxLayout *makeColumn(QWidget *owner, int margin, int spacing)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return column;
}

} // namespace

QFrame *SessionWindow::buildIdentityPanel()
{
    // Assigned before any tile is made, because addPermissionTile parents every tile to
    // identityPanel.
    identityPanel = makePanel(QStringLiteral("identityPanel"), centralWidget);
    identityPanel->setMinimumWidth(256);
    identityPanel->setMaximumWidth(294);
    auto *column = makeColumn(identityPanel, 18, 14);

    auto *brandRow = new QHBoxLayout;
    brandRow->setContentsMargins(0, 0, 0, 0);
    auto *brandMark = new CorvaneBrandMark;
    brandMark->setFixedSize(34, 34);
    brandRow->addWidget(brandMark, 0, Qt::AlignLeft);
    brandRow->addSpacing(8);
    brandRow->addWidget(makeStyledLabel(QStringLiteral("Visible session"), QStringLiteral("panelHintChip")), 0,
                        Qt::AlignLeft | Qt::AlignVCenter);
    brandRow->addStretch();
    column->addLayout(brandRow);

    auto *avatar = new CorvaneAvatarArt;
    avatar->setFixedSize(88, 88);
    avatar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(avatar, 0, Qt::AlignLeft);

    peerHeadline = new PeerTextLabel(QStringLiteral("peerHeadline"), 2);
    peerHeadline->setPeerText(QStringLiteral("Remote Device"));
    peerSub = makeStyledLabel(QStringLiteral("Approval keeps every session visible and in your control."),
                        QStringLiteral("peerSub"), LabelWrap::Wrap);
    column->addWidget(peerHeadline);
    column->addWidget(peerSub);
    column->addWidget(makeStyledLabel(QStringLiteral("Consent-first remote support"), QStringLiteral("panelMeta")));
    column->addWidget(
        makeStyledLabel(QStringLiteral("The host can pause control, open file sharing, or disconnect at any time."),
                  QStringLiteral("identityHint"), LabelWrap::Wrap));
    column->addSpacing(2);
    column->addWidget(makeStyledLabel(QStringLiteral("Permissions"), QStringLiteral("permissionsLabel")));

    auto *tiles = new QGridLayout;
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(10);
    pauseTile = addPermissionTile(tiles, 0, 0, 14, QStringLiteral("Pause control"), QStringLiteral("Pause Control"));
    // The caption is the only QLabel that addPermissionTile places directly in a tile, so the
    // first direct QLabel child of the tile frame is it; the button itself is not a QLabel.
    pauseTileLabel = pauseTile->parentWidget()->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    auto *fileTile = addPermissionTile(tiles, 0, 1, 9, QStringLiteral("File share"), QStringLiteral("File Share"));
    auto *activityTile =
        addPermissionTile(tiles, 1, 0, 19, QStringLiteral("Activity log"), QStringLiteral("Session Activity"));
    auto *fullScreenTile = addPermissionTile(tiles, 1, 1, 21, QStringLiteral("Full screen"), QStringLiteral("Full Screen"));
    column->addLayout(tiles);
    // Below the controls, so they stay where the host's user knows them.
    hostSecurityLabel = makeStyledLabel(QString(), QStringLiteral("sessionSecurity"), LabelWrap::Wrap);
    // Selectable so either user can copy the code and fingerprint to compare them.
    hostSecurityLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(hostSecurityLabel);
    // Starts hidden, as does extendButton; the approval-time operations show and hide both.
    approvalTimeLabel = makeStyledLabel(QString(), QStringLiteral("approvalTime"));
    approvalTimeLabel->hide();
    column->addWidget(approvalTimeLabel);
    // The minute count is read from SessionController::extensionMinutes when the panel is built.
    extendButton = makePushButton(
        QStringLiteral("Extend for %1 minutes").arg(core::SessionController::extensionMinutes),
        QStringLiteral("extendApprovalButton"));
    extendButton->hide();
    column->addWidget(extendButton);
    column->addStretch();
    auto *disconnect = makePushButton(QStringLiteral("Disconnect"), QStringLiteral("sessionDangerButton"));
    column->addWidget(disconnect);

    // The tile and the toolbar's pause button share togglePause, so both stay in step with one
    // paused state.
    connect(pauseTile, &QAbstractButton::clicked, this, &SessionWindow::togglePause);
    connect(fileTile, &QAbstractButton::clicked, this, &SessionWindow::openFileShareTab);
    // Index 0 is the Activity tab, given by the order in buildAssistantPanel.
    connect(activityTile, &QAbstractButton::clicked, this, [this] { assistantTabs->setCurrentIndex(0); });
    connect(fullScreenTile, &QAbstractButton::clicked, this, &SessionWindow::toggleFullScreen);
    // Disconnect and extend change nothing locally; they only forward the intent to the window's
    // owner.
    connect(disconnect, &QPushButton::clicked, this, &SessionWindow::disconnectRequested);
    connect(extendButton, &QPushButton::clicked, this, &SessionWindow::extendApprovalRequested);
    return identityPanel;
}

CorvaneIconButton *SessionWindow::addPermissionTile(QGridLayout *grid, int row, int column, int glyph,
                                                    const QString &label, const QString &toolTip)
{
    // Each tile is a small frame with the button centred above its wrapped caption; only the
    // button is returned, and the caller wires its click.
    auto *tile = makePanel(QStringLiteral("permissionTile"), identityPanel);
    auto *tileColumn = makeColumn(tile, 10, 8);
    auto *button = new CorvaneIconButton(glyph);
    button->setFixedSize(40, 40);
    button->setEnabled(true);
    // The tooltip also serves as the accessible name, since the button shows only a glyph.
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    tileColumn->addWidget(button, 0, Qt::AlignHCenter);
    auto *caption = makeStyledLabel(label, QStringLiteral("permissionTileLabel"), LabelWrap::Wrap);
    caption->setAlignment(Qt::AlignCenter);
    tileColumn->addWidget(caption);
    grid->addWidget(tile, row, column);
    return button;
}

QFrame *SessionWindow::buildSurfaceShell()
{
    // The surface expands to fill the shell, inside a 10-pixel margin.
    surfaceShell = makePanel(QStringLiteral("surfaceShell"), centralWidget);
    auto *column = makeColumn(surfaceShell, 10, 0);
    surface = new RemoteSurfaceWidget;
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(surface);
    return surfaceShell;
}

QFrame *SessionWindow::buildAssistantPanel()
{
    assistantPanel = makePanel(QStringLiteral("assistantPanel"), centralWidget);
    assistantPanel->setMinimumWidth(318);
    assistantPanel->setMaximumWidth(352);
    auto *column = makeColumn(assistantPanel, 16, 14);
    assistantTabs = new QTabWidget;
    // The order of these two calls fixes Activity at index 0 and File Share at index 1, which the
    // activity tile and openFileShareTab rely on.
    assistantTabs->addTab(buildActivityTab(), QStringLiteral("Activity"));
    assistantTabs->addTab(buildFileShareTab(), QStringLiteral("File Share"));
    column->addWidget(assistantTabs);
    return assistantPanel;
}

QWidget *SessionWindow::buildActivityTab()
{
    auto *tab = new QWidget;
    auto *column = makeColumn(tab, 0, 10);
    column->addWidget(makeStyledLabel(QStringLiteral("Session Activity"), QStringLiteral("panelHeading")));
    column->addWidget(makeStyledLabel(
        QStringLiteral("Review approvals, control changes, and disconnect events as they happen."),
        QStringLiteral("panelBody"), LabelWrap::Wrap));
    activityList = new QListWidget;
    activityList->setObjectName(QStringLiteral("activityList"));
    // Lines wrap rather than scroll sideways: each one is read whole.
    activityList->setWordWrap(true);
    activityList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adjust lays the items out again on resize, so wrapped lines follow the panel's width.
    activityList->setResizeMode(QListView::Adjust);
    // Stretch factor 1 gives the list all spare height below the two labels.
    column->addWidget(activityList, 1);
    return tab;
}

QWidget *SessionWindow::buildFileShareTab()
{
    auto *tab = new QWidget;
    auto *column = makeColumn(tab, 0, 10);
    column->addWidget(makeStyledLabel(QStringLiteral("File Share"), QStringLiteral("panelHeading")));
    column->addWidget(makeStyledLabel(QStringLiteral("Transfers stay approval-based. Open the file transfer workspace "
                                               "when both sides are ready."),
                                QStringLiteral("panelBody"), LabelWrap::Wrap));
    auto *openTransfer = makePushButton(QStringLiteral("Open File Transfer"), QStringLiteral("sessionToolButton"));
    column->addWidget(openTransfer, 0, Qt::AlignLeft);
    column->addSpacing(6);
    column->addWidget(makeStyledLabel(QStringLiteral("Adjust video quality from the floating toolbar whenever the "
                                               "session needs more clarity or less bandwidth."),
                                QStringLiteral("panelBody"), LabelWrap::Wrap));
    column->addStretch();
    // This button only emits the intent; the tab is already showing when it can be clicked.
    connect(openTransfer, &QPushButton::clicked, this, &SessionWindow::fileTransferRequested);
    return tab;
}

// Shared by the file tile and the toolbar's file button: it brings the File Share tab forward and
// asks the owner to open the transfer, emitting once per click.
void SessionWindow::openFileShareTab()
{
    assistantTabs->setCurrentIndex(1);
    Q_EMIT fileTransferRequested();
}

} // namespace mirel::ui
