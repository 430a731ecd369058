#pragma once

#include <QDialog>

class QVBoxLayout;

namespace mirel::ui {

// "Security Center": unattended access, its safeguards and the session rules,
// shown as defaults with explanations. Created once; closing only hides it.
class SecurityCenter : public QDialog {
    Q_OBJECT
public:
    explicit SecurityCenter(QWidget *parent = nullptr);

private:
    void addUnattendedAccessCard(QVBoxLayout *content);
    void addSecurityDefaultsCard(QVBoxLayout *content);
    void addSessionRulesCard(QVBoxLayout *content);
    void addSafeUseCard(QVBoxLayout *content);
};

} // namespace mirel::ui
