#pragma once

// What the gallery programs share: where the pictures go and how a window
// becomes one.
#include "ui/style/stylesheets.h"

#include <QDir>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace mirel::testsupport {

// $CORVANE_GALLERY_DIR, else the build's gallery/.
inline QString galleryDirectory()
{
    const QString configured = qEnvironmentVariable("CORVANE_GALLERY_DIR");
    return configured.isEmpty() ? QStringLiteral(CORVANE_DEFAULT_GALLERY_DIR) : configured;
}

// Shows the widget and writes it as <name>.png, in the program's font.
inline bool save(QWidget &widget, const QString &name)
{
    ui::applyApplicationFont();
    widget.show();
    (void)QTest::qWaitForWindowExposed(&widget);
    QTest::qWait(50);
    const QString path = QDir(galleryDirectory()).filePath(name + QStringLiteral(".png"));
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    widget.hide();
    return saved;
}

// The whole scrolling content, not only what fits in the window.
inline bool saveScrollContent(QWidget &window, const QString &name)
{
    ui::applyApplicationFont();
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QWidget *content = window.findChild<QScrollArea *>()->widget();
    const QString path = QDir(galleryDirectory()).filePath(name + QStringLiteral(".png"));
    const bool saved = content->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    window.hide();
    return saved;
}

} // namespace mirel::testsupport
