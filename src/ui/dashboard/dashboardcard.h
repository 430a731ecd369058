#pragma once

#include "ui/dashboard/titledactionframe.h"

namespace mirel::ui {

// A news or feature card: title, body and an optional action button; its look
// comes from the "cardStyle" property.
class DashboardCard : public TitledActionFrame {
    Q_OBJECT
public:
    explicit DashboardCard(QWidget *parent = nullptr);

    void setCardStyle(const QString &style);
    void setBody(const QString &text);
    // Shows the button when the text is non-empty; an empty text leaves it as it is.
    void setActionText(const QString &text);
};

} // namespace mirel::ui
