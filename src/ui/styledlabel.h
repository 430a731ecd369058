#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace mirel::ui {

enum class LabelWrap { NoWrap, Wrap };

// A label keyed for the style sheets by its object name.
QLabel *makeStyledLabel(const QString &text, const QString &objectName,
                        LabelWrap wrap = LabelWrap::NoWrap, QWidget *parent = nullptr);

} // namespace mirel::ui
