/*
 * Builds the two explanatory tabs of the consent dialog as free functions that return new,
 * unparented widgets; the caller adds them to its tab widget, which then owns them. Both pages
 * begin the same way through startPage, with a heading and a wrapped introduction, and end with a
 * stretch that keeps their content at the top. Frames and labels get object names that the
 * dialog's style sheet uses to style them. The file-transfer page hands its notice label back
 * through an out-parameter so that the dialog can rewrite that line whenever the request it shows
 * changes.
 */
#include "ui/consent/incomingrequestpages.h"

#include "ui/style/styledlabel.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace mirel::ui {

namespace {

// Adds a named frame with its own column layout to parentLayout and returns that inner layout, so
// callers fill the frame without ever holding it; the frame is owned by the layout's widget.
QVBoxLayout *addFrame(QVBoxLayout *parentLayout, const QString &objectName, int margins,
                      int spacing)
{
    auto *frame = new QFrame;
    frame->setObjectName(objectName);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margins, margins, margins, margins);
    layout->setSpacing(spacing);
    parentLayout->addWidget(frame);
    return layout;
}

QLabel *bodyText(const QString &text)
{
    return makeStyledLabel(text, QStringLiteral("panelBody"), LabelWrap::Wrap);
}

// Installs a zero-margin column on page and fills in its heading and introduction; callers append
// the rest of the page to the returned layout.
QVBoxLayout *startPage(QWidget *page, const QString &heading, const QString &introduction)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(makeStyledLabel(heading, QStringLiteral("panelHeading")));
    layout->addWidget(bodyText(introduction));
    return layout;
}

} // namespace

QWidget *buildRequestTimelinePage()
{
    auto *page = new QWidget;
    QVBoxLayout *layout = startPage(
        page, QStringLiteral("Request timeline"),
        QStringLiteral("Review the request, confirm the person, and approve only the permissions "
                       "you are comfortable granting."));

    auto *timeline = addFrame(layout, QStringLiteral("panelSurface"), 14, 10);
    timeline->addWidget(makeStyledLabel(QStringLiteral("Session request received"),
                                        QStringLiteral("timelineEntry")));
    timeline->addWidget(bodyText(QStringLiteral(
        "Approval is required before any screen viewing or control can begin.")));
    timeline->addSpacing(6);
    timeline->addWidget(makeStyledLabel(QStringLiteral("Host controls remain visible"),
                                        QStringLiteral("timelineEntry")));
    timeline->addWidget(bodyText(QStringLiteral(
        "You can pause control or disconnect at any time after acceptance.")));

    auto *warning = addFrame(layout, QStringLiteral("warningBox"), 14, 8);
    warning->addWidget(makeStyledLabel(QStringLiteral("Safety warning"),
                                       QStringLiteral("panelHeading")));
    warning->addWidget(bodyText(QStringLiteral(
        "Only accept if you know this person. Never accept remote access for banking, refund, "
        "KYC, crypto, or payment help.")));
    layout->addStretch();
    return page;
}

// The wording for both cases lives here so the dialog can refresh the notice on each request.
QString fileTransferNoticeText(bool fileTransferRequested)
{
    return fileTransferRequested ? QStringLiteral("This requester asked for file transfer access.")
                                 : QStringLiteral("This requester did not ask for file transfer access.");
}

// notice must point to writable storage: it receives the label, which starts empty until the
// dialog sets its text from fileTransferNoticeText.
QWidget *buildFileTransferPolicyPage(QLabel **notice)
{
    auto *page = new QWidget;
    QVBoxLayout *layout = startPage(
        page, QStringLiteral("File transfer policy"),
        QStringLiteral("File transfer is never silent in quick support. It only becomes available "
                       "if you approve it in this request."));
    *notice = makeStyledLabel(QString(), QStringLiteral("timelineEntry"), LabelWrap::Wrap);
    layout->addWidget(*notice);
    layout->addWidget(bodyText(QStringLiteral(
        "Even after approval, transfers stay logged and you can reject them later from the "
        "session window.")));
    layout->addStretch();
    return page;
}

} // namespace mirel::ui
