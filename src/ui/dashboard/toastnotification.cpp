#include "ui/dashboard/toastnotification.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace mirel::ui {

namespace {
constexpr int minimumToastWidth = 220;
constexpr int edgeMargin = 12;
constexpr int bottomGap = 18;
} // namespace

ToastNotification::ToastNotification(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("toastNotification"));
    hide();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);

    auto *bullet = new QLabel(QStringLiteral("\u2022"), this);
    bullet->setObjectName(QStringLiteral("topMeta"));
    bullet->setStyleSheet(QStringLiteral("color:#173d73; font-size:18px;"));
    textLabel = new QLabel(this);
    textLabel->setObjectName(QStringLiteral("toastText"));
    // Toasts repeat what the server or the peer said: never markup.
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    layout->addWidget(bullet);
    layout->addWidget(textLabel);

    hideTimer = new QTimer(this);
    hideTimer->setSingleShot(true);
    connect(hideTimer, &QTimer::timeout, this, &QWidget::hide);

    if (parent)
        parent->installEventFilter(this);
}

void ToastNotification::showMessage(const QString &text, int durationMs)
{
    textLabel->setText(text);
    QWidget *focused = QApplication::focusWidget();
    origin = focused && parentWidget() && parentWidget()->isAncestorOf(focused) ? focused : nullptr;
    adjustSize();
    placeOverParent();
    show();
    raise();
    // A newer message gets the whole duration, whatever was left of the last.
    hideTimer->start(durationMs);
}

bool ToastNotification::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeOverParent();
    return QFrame::eventFilter(watched, event);
}

void ToastNotification::placeOverParent()
{
    const QWidget *host = parentWidget();
    if (!host)
        return;
    keepTextOnOneLineIfRoom(host->width());
    const QSize hint = sizeHint();
    const int width = std::max(minimumToastWidth, hint.width());
    const int height = hint.height();
    const int x = std::max((host->width() - width) / 2, edgeMargin);
    const int y = std::max(host->height() - height - bottomGap, edgeMargin);
    setGeometry(clearOfOrigin(QRect(x, y, width, height)));
}

QRect ToastNotification::clearOfOrigin(QRect placed) const
{
    if (!origin || !origin->isVisible())
        return placed;
    const QRect control(origin->mapTo(parentWidget(), QPoint()), origin->size());
    if (!placed.intersects(control))
        return placed;
    constexpr int gap = 8;
    // Above the control if there is room, else below it; a control as large
    // as the window (the remote picture) leaves the toast where toasts go.
    if (control.top() - gap - placed.height() >= edgeMargin)
        placed.moveBottom(control.top() - gap - 1);
    else if (control.bottom() + gap + placed.height() <= parentWidget()->height() - edgeMargin)
        placed.moveTop(control.bottom() + gap + 1);
    return placed;
}

void ToastNotification::keepTextOnOneLineIfRoom(int parentWidth)
{
    // A word-wrapped label asks for a narrow, several-line size; a toast reads
    // better on one line as long as the parent has room for it.
    textLabel->ensurePolished();
    const QMargins margins = layout()->contentsMargins();
    const int besideText = margins.left() + margins.right() + layout()->spacing()
        + layout()->itemAt(0)->sizeHint().width();
    const int room = std::max(0, parentWidth - 2 * edgeMargin - besideText);
    const int lineWidth = textLabel->fontMetrics().horizontalAdvance(textLabel->text()) + 1;
    // Fixed, not only a minimum: a wrapped label keeps asking for the width
    // of the longest message it showed, and the box would stay that wide.
    textLabel->setFixedWidth(std::min(lineWidth, room));
}

} // namespace mirel::ui
