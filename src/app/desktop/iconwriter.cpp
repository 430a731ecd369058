// Build tool: writes the application icon as PNG files for the desktop
// integration, from the same painter the running program uses.
#include "ui/style/brandart.h"

#include <QGuiApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvane-iconwriter SIZE FILE.png\n");
        return 2;
    }
    const int size = QByteArray(argv[1]).toInt();
    const QPixmap pixmap = mirel::ui::makeAppIcon(QSize(size, size)).pixmap(size, size);
    return pixmap.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
