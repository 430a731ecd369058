/*
 * Builds a modal, always-on-top consent dialog for an incoming remote request. On the left is an
 * identity card with the requester's details and one check box per permission; on the right is a
 * tabbed decision panel with Accept and Reject. The approval minutes are copied first, because
 * both the card text and the Accept label show them. After the dialog closes, the caller reads the
 * outcome through selectedPermissions and approvalMinutes. The check boxes are stored and read by
 * each permission's integer value.
 */
#include "ui/incomingrequestdialog.h"

#include "ui/corvaneavatarart.h"
#include "ui/corvanebrandmark.h"
#include "ui/incomingrequestpages.h"
#include "ui/incomingrequeststylesheet.h"
#include "ui/styledlabel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace mirel::ui {

namespace {

// Blank or whitespace-only text gives the fallback; any other text is returned trimmed.
QString textOr(const QString &text, const QString &fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// This records where one permission's check box sits in the grid, together with the box's label.
struct PermissionBoxPlace {
    core::Permission permission;
    const char *text;
    int row;
    int column;
    int columnSpan;
};

// The table gives two rows of two boxes, then system audio across both columns on the third row.
// Both building and reading the boxes loop over this table, so the two always cover the same
// permissions.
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

QLabel *centredWrapping(const QString &text, const QString &objectName)
{
    QLabel *label = makeStyledLabel(text, objectName, LabelWrap::Wrap);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// minutes is set in the initialiser list, before the body runs, because both buildIdentityCard and
// buildDecisionPanel read it.
IncomingRequestDialog::IncomingRequestDialog(const core::IncomingRequest &request,
                                             QWidget *parent)
    : QDialog(parent), minutes(request.approvalMinutes)
{
    setWindowTitle(QStringLiteral("Incoming Remote Request"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // WA_StyledBackground lets the style sheet paint the dialog's own background.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(incomingRequestStyleSheet());

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(16);
    root->addWidget(buildIdentityCard(request), 0);
    // The card has stretch 0 and keeps its own width, while the decision panel takes all the spare
    // width.
    root->addWidget(buildDecisionPanel(request.requestedPermissions.fileTransfer), 1);
    // This call must come after both panels are added, because it searches the dialog's children
    // for the accept button.
    makeAcceptTheDefault();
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
        // Each box is looked up by the permission's integer value; what counts is the box's
        // checked state, not what the request originally asked for.
        selected.set(index, permissionBoxes[index]->isChecked());
    }
    return selected;
}

// 860 x 520 unless wrapped text needs more height at that width: a taller
// window is better than clipped consent text.
void IncomingRequestDialog::fitInitialSize()
{
    // Polishing first applies the style sheet, so heightForWidth measures with the styled fonts
    // and margins; if the layout reports no height-for-width (-1), the height stays 520.
    ensurePolished();
    const int width = 860;
    resize(width, std::max(520, heightForWidth(width)));
}

// Only once the button is inside the dialog does the dialog remember it as its
// default: then Enter accepts even after a click on a check box took the focus.
void IncomingRequestDialog::makeAcceptTheDefault()
{
    // This relies on buildDecisionPanel having named the accept button "dialogPrimary".
    auto *acceptButton = findChild<QPushButton *>(QStringLiteral("dialogPrimary"));
    acceptButton->setAutoDefault(true);
    acceptButton->setDefault(true);
    acceptButton->setFocus();
}

QFrame *IncomingRequestDialog::buildIdentityCard(const core::IncomingRequest &request)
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

    layout->addWidget(centredWrapping(
        textOr(request.requesterName, QStringLiteral("Remote Support Request")),
        QStringLiteral("identityTitle")));
    layout->addWidget(centredWrapping(
        QStringLiteral("%1 would like to connect to your device.")
            .arg(textOr(request.requesterDevice, QStringLiteral("This device"))),
        QStringLiteral("identityBody")));
    // The approval window shown here is the request's own minutes; nothing in this dialog changes
    // it.
    layout->addWidget(centredWrapping(
        QStringLiteral("Location: %1\nSession type: %2\nApproval window: %3 minutes")
            .arg(textOr(request.region, QStringLiteral("Unknown region")),
                 textOr(request.sessionType, QStringLiteral("Remote Support")),
                 QString::number(minutes)),
        QStringLiteral("metaLine")));
    layout->addWidget(buildPermissionsPanel(request.requestedPermissions));
    layout->addStretch();
    return card;
}

QFrame *IncomingRequestDialog::buildPermissionsPanel(const core::PermissionSet &requested)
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
        // Each box starts checked exactly when the request asked for that permission.
        box->setChecked(requested.has(index));
        grid->addWidget(box, place.row, place.column, 1, place.columnSpan);
        // The box is stored at the permission's integer value, the same index that
        // selectedPermissions reads.
        permissionBoxes[index] = box;
    }
    layout->addLayout(grid);
    return panel;
}

QFrame *IncomingRequestDialog::buildDecisionPanel(bool fileTransferRequested)
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("panelSurface"));
    auto *layout = framedColumn(panel, 18, 14);

    auto *tabs = new QTabWidget;
    tabs->addTab(buildRequestTimelinePage(), QStringLiteral("Request"));
    tabs->addTab(buildFileTransferPolicyPage(fileTransferRequested),
                 QStringLiteral("File Transfer"));
    layout->addWidget(tabs, 1);

    auto *buttons = new QDialogButtonBox;
    QPushButton *acceptButton = buttons->addButton(
        QStringLiteral("Accept for %1 minutes").arg(minutes), QDialogButtonBox::AcceptRole);
    // This object name is how makeAcceptTheDefault finds the button.
    acceptButton->setObjectName(QStringLiteral("dialogPrimary"));
    QPushButton *rejectButton =
        buttons->addButton(QStringLiteral("Reject"), QDialogButtonBox::RejectRole);
    rejectButton->setObjectName(QStringLiteral("dialogSecondary"));
    // The explicit connections close the dialog through accept or reject when the matching button
    // is clicked.
    connect(acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(rejectButton, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons, 0);
    return panel;
}

} // namespace mirel::ui
