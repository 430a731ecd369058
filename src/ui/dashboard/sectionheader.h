#pragma once

#include "ui/dashboard/titledactionframe.h"

namespace mirel::ui {

// A section's title and description with an optional action on the right.
class SectionHeader : public TitledActionFrame {
    Q_OBJECT
public:
    explicit SectionHeader(QWidget *parent = nullptr);

    // Shows the description only when it has text.
    void setDescription(const QString &text);
    // Shows the button exactly when the text is non-empty.
    void setActionText(const QString &text);
};

} // namespace mirel::ui
