#pragma once

#include "ui/style/corvaneiconbutton.h"
#include "ui/session/sessionwindow.h"

#include <QFrame>
#include <QListWidget>
#include <QStringList>

// Finds the session window's parts the way a user tells them apart: icon
// buttons by their accessible name, panels by their object name.
inline mirel::ui::CorvaneIconButton *iconButton(const QWidget &window, const QString &accessibleName)
{
    for (auto *button : window.findChildren<mirel::ui::CorvaneIconButton *>()) {
        if (button->accessibleName() == accessibleName)
            return button;
    }
    return nullptr;
}

inline mirel::ui::CorvaneIconButton *iconButtonWithGlyph(const QWidget &window, int glyph)
{
    for (auto *button : window.findChildren<mirel::ui::CorvaneIconButton *>()) {
        if (button->glyph() == glyph)
            return button;
    }
    return nullptr;
}

inline QFrame *panel(const QWidget &window, const QString &objectName)
{
    return window.findChild<QFrame *>(objectName);
}

inline QFrame *toolbarOf(const QWidget &window)
{
    return panel(window, QStringLiteral("viewerToolbar"));
}

// The activity lines without their "hh:mm    " time prefix.
inline QStringList activityTexts(const QWidget &window)
{
    QStringList texts;
    const auto *list = window.findChild<QListWidget *>(QStringLiteral("activityList"));
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text().mid(9);
    return texts;
}
