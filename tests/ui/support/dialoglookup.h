#pragma once

#include <QAbstractButton>
#include <QFormLayout>
#include <QLabel>
#include <QTextDocument>
#include <QWidget>

// Finding the dialogs' controls the way a user does: by their visible text.
namespace mirel::uitest {

template <typename T>
T *childWithText(const QWidget *root, const QString &text)
{
    const auto children = root->findChildren<T *>();
    for (T *child : children) {
        if (child->text() == text)
            return child;
    }
    return nullptr;
}

inline QAbstractButton *buttonWithText(const QWidget *root, const QString &text)
{
    return childWithText<QAbstractButton>(root, text);
}

// The field of the form row whose label reads labelText.
inline QWidget *formField(const QWidget *root, const QString &labelText)
{
    const auto forms = root->findChildren<QFormLayout *>();
    for (const QFormLayout *form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            const QLayoutItem *label = form->itemAt(row, QFormLayout::LabelRole);
            const QLayoutItem *field = form->itemAt(row, QFormLayout::FieldRole);
            const auto *labelWidget = label ? qobject_cast<QLabel *>(label->widget()) : nullptr;
            if (labelWidget && field && labelWidget->text() == labelText)
                return field->widget();
        }
    }
    return nullptr;
}

// A tool tip as the user reads it: rich text rendered to its characters.
inline QString shownToolTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace mirel::uitest
