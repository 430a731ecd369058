#pragma once

#include <QDialog>

class QButtonGroup;
class QStackedWidget;

namespace mirel::ui {

// "Global Settings": a sidebar of six exclusive page buttons over a stack of
// pages. Created once by its owner and shown again with whatever the user left
// in it; closing only hides it.
class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget *parent = nullptr);

private:
    QWidget *buildSidebar();
    void buildPages();

    QButtonGroup *navigation;
    QStackedWidget *pages;
};

} // namespace mirel::ui
