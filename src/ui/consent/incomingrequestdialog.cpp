#include "ui/consent/incomingrequestdialog.h"

#include "ui/style/corvaneavatarart.h"
#include "ui/style/corvanebrandmark.h"
#include "ui/shell/homescreen.h"
#include "ui/consent/incomingrequestpages.h"
#include "ui/consent/incomingrequeststylesheet.h"
#include "ui/style/peertextlabel.h"
#include "ui/style/styledlabel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace mirel::ui {

namespace {

QString textOr(const QString &text, const QString &fallback)
{
    const QString cleaned = cleanPeerText(text);
    return cleaned.isEmpty() ? fallback : cleaned;
}

// Nobody confirms the e-mail address an account was made with, so a name
// that looks like one must not pass for a checked identity.
QString unverifiedMark(const QString &name)
{
    // Compatibility forms fold look-alikes such as a full-width at sign.
    return name.normalized(QString::NormalizationForm_KC).contains(QLatin1Char('@')) ? QStringLiteral(" (not verified)")
                                                                                      : QString();
}

struct PermissionBoxPlace {
    core::Permission permission;
    const char *text;
    int row;
    int column;
    int columnSpan;
};

constexpr PermissionBoxPlace permissionBoxPlaces[] = {
    {core::Permission::ViewScreen, "View my screen", 0, 0, 1},
    {core::Permission::ControlInput, "Control mouse and keyboard", 1, 0, 1},
    {core::Permission::Clipboard, "Access clipboard", 0, 1, 1},
    {core::Permission::FileTransfer, "Transfer files", 1, 1, 1},
    {core::Permission::SystemAudio, "Hear system audio", 2, 0, 2},
};

QVBoxLayout *framedColumn(QFrame *frame, int margins, int spacing)
{
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margins, margins, margins, margins);
    layout->setSpacing(spacing);
    return layout;
}

PeerTextLabel *centredPeerText(const QString &objectName, int maxLines)
{
    auto *label = new PeerTextLabel(objectName, maxLines);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

IncomingRequestDialog::IncomingRequestDialog(const core::IncomingRequest &request,
                                             QWidget *parent)
    : QDialog(parent), minutes(request.approvalMinutes)
{
    setWindowTitle(QStringLiteral("Incoming Remote Request"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Whatever the user is typing elsewhere must not land here. Not modal
    // either: X11 hands the keyboard focus to every modal window it maps.
    setModal(false);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(incomingRequestStyleSheet());
    armTimer.setSingleShot(true);
    armTimer.setTimerType(Qt::PreciseTimer);
    connect(&armTimer, &QTimer::timeout, this, &IncomingRequestDialog::armAccept);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(16);
    root->addWidget(buildIdentityCard(), 0);
    root->addWidget(buildDecisionPanel(), 1);
    showRequest(request);
    makeAcceptTheDefault();
    disarmAccept();
    fitInitialSize();
}

qint32 IncomingRequestDialog::approvalMinutes() const
{
    return minutes;
}

core::PermissionSet IncomingRequestDialog::selectedPermissions() const
{
    core::PermissionSet selected;
    for (const PermissionBoxPlace &place : permissionBoxPlaces) {
        const int index = static_cast<int>(place.permission);
        selected.set(index, permissionBoxes[index]->isChecked());
    }
    return selected;
}

void IncomingRequestDialog::replaceRequest(const core::IncomingRequest &request)
{
    // The newer request may ask for less, never make the user grant more:
    // a box stays ticked only if it was and the new request asks for it.
    const core::PermissionSet chosen = selectedPermissions();
    showRequest(request);
    for (int index = 0; index < int(permissionBoxes.size()); ++index)
        permissionBoxes[index]->setChecked(chosen.has(index) && request.requestedPermissions.has(index));
    replacementNote->show();
    disarmAccept();
    if (isVisible())
        startArming();
}

void IncomingRequestDialog::closeUnanswered()
{
    armTimer.stop();
    done(Unanswered);
}

void IncomingRequestDialog::accept()
{
    // Too early: a click or Enter meant for what was there a moment ago.
    if (!acceptArmed)
        return;
    QDialog::accept();
}

void IncomingRequestDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    disarmAccept();
    startArming();
}

void IncomingRequestDialog::disarmAccept()
{
    acceptArmed = false;
    armTimer.stop();
    // A disabled button hands its focus on, and a reject button with the
    // focus would become the default: park the focus on a box instead.
    if (acceptButton->hasFocus() || focusWidget() == acceptButton)
        permissionBoxes[0]->setFocus();
    acceptButton->setEnabled(false);
}

void IncomingRequestDialog::startArming()
{
    armDeadline.setRemainingTime(acceptDelayMs, Qt::PreciseTimer);
    armTimer.start(acceptDelayMs);
}

void IncomingRequestDialog::armAccept()
{
    // Timers may fire a little early; the delay is a promise.
    if (!armDeadline.hasExpired()) {
        armTimer.start(int(std::max<qint64>(1, armDeadline.remainingTime())));
        return;
    }
    acceptArmed = true;
    acceptButton->setEnabled(true);
}

// Every text of the request, cleaned of line breaks and direction controls;
// the boxes start as it asks.
void IncomingRequestDialog::showRequest(const core::IncomingRequest &request)
{
    sessionId = request.sessionId;
    deviceId = request.requesterDeviceId;
    minutes = request.approvalMinutes;
    const QString cleanedName = cleanPeerText(request.requesterName);
    const QString name = cleanedName.isEmpty() ? QStringLiteral("Remote Support Request") : cleanedName;
    titleLabel->setPeerText(name, unverifiedMark(cleanedName));
    const QString shownId = formatDeviceId(cleanPeerText(request.requesterDeviceId));
    deviceIdLabel->setPeerText(QStringLiteral("Device ID %1")
                                   .arg(shownId.isEmpty() ? QStringLiteral("unknown") : shownId));
    bodyLabel->setPeerText(textOr(request.requesterDevice, QStringLiteral("This device")),
                           QStringLiteral(" would like to connect to your device."));
    metaLabel->setPeerText(QStringLiteral("Location: %1\nSession type: %2\nApproval window: %3 minutes")
                               .arg(textOr(request.region, QStringLiteral("Unknown region")),
                                    textOr(request.sessionType, QStringLiteral("Remote Support")),
                                    QString::number(minutes)));
    for (const PermissionBoxPlace &place : permissionBoxPlaces) {
        const int index = static_cast<int>(place.permission);
        permissionBoxes[index]->setChecked(request.requestedPermissions.has(index));
    }
    fileTransferNotice->setText(fileTransferNoticeText(request.requestedPermissions.fileTransfer));
    keyChangedWarning->setVisible(request.keyChanged);
    unencryptedNotice->setVisible(!request.encrypted() && !request.demonstration);
    acceptButton->setText(QStringLiteral("Accept for %1 minutes").arg(minutes));
}

// 860 x 520 unless wrapped text needs more height at that width: a taller
// window is better than clipped consent text.
void IncomingRequestDialog::fitInitialSize()
{
    ensurePolished();
    const int width = 860;
    resize(width, std::max(520, heightForWidth(width)));
}

// Only once the button is inside the dialog does the dialog remember it as its
// default: then Enter accepts even after a click on a check box took the focus.
void IncomingRequestDialog::makeAcceptTheDefault()
{
    acceptButton->setAutoDefault(true);
    acceptButton->setDefault(true);
}

QFrame *IncomingRequestDialog::buildIdentityCard()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("identityCard"));
    card->setMinimumWidth(280);
    auto *layout = framedColumn(card, 22, 12);

    auto *brandMark = new CorvaneBrandMark;
    brandMark->setFixedSize(44, 44);
    layout->addWidget(brandMark, 0, Qt::AlignCenter);
    auto *avatar = new CorvaneAvatarArt;
    avatar->setFixedSize(102, 102);
    layout->addWidget(avatar, 0, Qt::AlignCenter);

    titleLabel = centredPeerText(QStringLiteral("identityTitle"), 2);
    layout->addWidget(titleLabel);
    deviceIdLabel = centredPeerText(QStringLiteral("requesterDeviceId"), 1);
    layout->addWidget(deviceIdLabel);
    bodyLabel = centredPeerText(QStringLiteral("identityBody"), 3);
    layout->addWidget(bodyLabel);
    metaLabel = centredPeerText(QStringLiteral("metaLine"), 2);
    layout->addWidget(metaLabel);
    layout->addWidget(buildPermissionsPanel());
    layout->addStretch();
    return card;
}

QFrame *IncomingRequestDialog::buildPermissionsPanel()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("panelSurface"));
    auto *layout = framedColumn(panel, 16, 10);
    layout->addWidget(makeStyledLabel(QStringLiteral("Allow permissions"),
                                      QStringLiteral("panelHeading")));

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // Every box stays enabled: the user may grant what was not asked for and
    // withhold what was.
    for (const PermissionBoxPlace &place : permissionBoxPlaces) {
        const int index = static_cast<int>(place.permission);
        auto *box = new QCheckBox(QString::fromLatin1(place.text));
        grid->addWidget(box, place.row, place.column, 1, place.columnSpan);
        permissionBoxes[index] = box;
    }
    layout->addLayout(grid);
    return panel;
}

QFrame *IncomingRequestDialog::buildDecisionPanel()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("panelSurface"));
    auto *layout = framedColumn(panel, 18, 14);

    // Above everything else: the one thing the user must not miss.
    keyChangedWarning = makeStyledLabel(
        QStringLiteral("This device's key has changed since your last session. "
                       "If you did not expect that, reject the request."),
        QStringLiteral("keyChangedWarning"), LabelWrap::Wrap);
    keyChangedWarning->hide();
    layout->addWidget(keyChangedWarning, 0);
    unencryptedNotice = makeStyledLabel(
        QStringLiteral("This session will not be encrypted: the server that relays it could see your screen and input."),
        QStringLiteral("unencryptedNotice"), LabelWrap::Wrap);
    unencryptedNotice->hide();
    layout->addWidget(unencryptedNotice, 0);

    auto *tabs = new QTabWidget;
    tabs->addTab(buildRequestTimelinePage(), QStringLiteral("Request"));
    tabs->addTab(buildFileTransferPolicyPage(&fileTransferNotice), QStringLiteral("File Transfer"));
    layout->addWidget(tabs, 1);

    replacementNote = makeStyledLabel(QStringLiteral("This device sent a new request; it replaces the earlier one."),
                                      QStringLiteral("replacementNote"), LabelWrap::Wrap);
    replacementNote->hide();
    layout->addWidget(replacementNote, 0);

    auto *buttons = new QDialogButtonBox;
    acceptButton = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    acceptButton->setObjectName(QStringLiteral("dialogPrimary"));
    QPushButton *rejectButton =
        buttons->addButton(QStringLiteral("Reject"), QDialogButtonBox::RejectRole);
    rejectButton->setObjectName(QStringLiteral("dialogSecondary"));
    connect(acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(rejectButton, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons, 0);
    return panel;
}

} // namespace mirel::ui
