#pragma once

#include <QString>

class QFormLayout;
class QFrame;
class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace mirel::ui {

// Building blocks shared by the settings window and the security center; the
// object names are the keys of the options style sheet.

// Header frame "optionHeader" with "optionTitle" and "optionSubtitle".
QFrame *makeOptionHeader(const QString &title, const QString &subtitle, int spacing = -1);

struct OptionScroll {
    QScrollArea *scroll;
    QVBoxLayout *content; // margins 26, spacing 16
};
// Frameless, resizable scroll area "optionScroll" over a content widget "optionPage".
OptionScroll makeOptionScroll();

struct OptionPage {
    QWidget *page;
    QVBoxLayout *content;
};
// A scrolling settings page that starts with "pageTitle" and "pageBody".
OptionPage makeOptionPage(const QString &title, const QString &body);

// Appends a card "optionCard" to pageContent and returns the card's layout for
// further rows. The body label is left out when the body is empty.
QVBoxLayout *addOptionCard(QVBoxLayout *pageContent, const QString &title,
                           const QString &body = QString());

enum class FormPlacement { Following, FirstInWindow };
QFormLayout *makeOptionForm(FormPlacement placement = FormPlacement::Following);

// A form row whose label stays level with the middle of a tall field.
void addOptionRow(QFormLayout *form, const QString &label, QWidget *field);

QLabel *makeInlineHint(const QString &text);

// A button keyed "optionPrimaryButton" or "optionSecondaryButton".
QPushButton *makeOptionButton(const QString &text, const QString &objectName);
// The secondary "Close" button; closing accepts, which only hides the window.
QPushButton *makeOptionCloseButton(QDialog *window);

} // namespace mirel::ui
