/*
 * Builds a QLabel under the given parent, tagged with the object name that style sheets select on,
 * and word-wrapped only for LabelWrap::Wrap.
 */
#include "ui/styledlabel.h"

#include <QLabel>

namespace mirel::ui {

QLabel *makeStyledLabel(const QString &text, const QString &objectName, LabelWrap wrap,
                        QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(wrap == LabelWrap::Wrap);
    return label;
}

} // namespace mirel::ui
