#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace mirel::ui {

enum class LabelWrap { NoWrap, Wrap };

// A label keyed for the style sheets by its object name. Its text is always
// plain: labels show names and reasons others chose, never markup.
QLabel *makeStyledLabel(const QString &text, const QString &objectName,
                        LabelWrap wrap = LabelWrap::NoWrap, QWidget *parent = nullptr);

// A tool tip that shows the text exactly as written, even when it looks like
// HTML (tool tips otherwise render anything that might be rich text).
QString plainTextToolTip(const QString &text);

} // namespace mirel::ui
