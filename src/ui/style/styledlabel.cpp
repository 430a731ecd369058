#include "ui/style/styledlabel.h"

#include <QLabel>
#include <QTextDocument>

namespace mirel::ui {

QLabel *makeStyledLabel(const QString &text, const QString &objectName, LabelWrap wrap,
                        QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap == LabelWrap::Wrap);
    return label;
}

QString plainTextToolTip(const QString &text)
{
    // Text that cannot be taken for HTML is shown as it is already.
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace mirel::ui
