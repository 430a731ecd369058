#pragma once

#include <QFrame>

namespace mirel::ui {

// What a section shows while it has nothing to list: a glyph, a title and a hint.
class EmptyState : public QFrame {
    Q_OBJECT
public:
    EmptyState(const QString &glyph, const QString &title, const QString &body,
               QWidget *parent = nullptr);
};

} // namespace mirel::ui
