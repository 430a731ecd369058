/*
 * Paints a reproducible synthetic desktop into an RGB32 image: a per-pixel gradient, then three
 * overlapping windows, then a task bar with icons, all drawn with QPainter. Every random choice
 * comes from one linear congruential generator with a fixed seed, consumed in a fixed order. The
 * same size therefore always gives the same pixels. Reordering the paint calls, or adding one that
 * draws from the generator, shifts every later choice.
 */
#include "desktopcontent.h"

#include <QPainter>

namespace {

// A 32-bit linear congruential generator whose multiply and add wrap modulo 2^32 through unsigned
// arithmetic.
class Lcg {
public:
    explicit Lcg(quint32 seed) : state(seed) {}
    int next(int bound)
    {
        state = state * 1664525u + 1013904223u;
        // The low 8 bits are dropped because the low bits of a power-of-two-modulus generator
        // repeat with short periods. The result lies in [0, bound), so bound must be positive, and
        // a bound of 1 always gives 0.
        return int((state >> 8) % quint32(bound));
    }

private:
    quint32 state;
};

void paintWallpaper(QImage &image)
{
    // Red runs 20..79 across the image, green runs 60..149 down it, and blue cycles through
    // 120..159 along diagonals through (x + y) % 40.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(20 + x * 60 / image.width(), 60 + y * 90 / image.height(), 120 + (x + y) % 40);
    }
}

void paintText(QPainter &painter, const QRect &area, Lcg &random)
{
    // Rows are 18 px apart, starting 6 px below the top, and a row is drawn only while 10 px still
    // fit above the bottom. Each line stops short of the right inset by a random amount of up to a
    // third of the width.
    for (int y = area.top() + 6; y + 10 < area.bottom(); y += 18) {
        int x = area.left() + 8;
        const int lineEnd = area.right() - 8 - random.next(area.width() / 3 + 1);
        while (x < lineEnd) {
            const int word = 3 + random.next(8);
            // Each mark is 5 px wide at a 7 px pitch, lowered by 0..2 px, and 7..10 px tall. A
            // word has 3..10 marks, with 6 px more between words.
            for (int i = 0; i < word && x < lineEnd; ++i, x += 7)
                painter.fillRect(x, y + random.next(3), 5, 7 + random.next(4), QColor(30, 30, 40));
            x += 6;
        }
    }
}

void paintWindow(QPainter &painter, const QRect &frame, Lcg &random)
{
    painter.fillRect(frame, QColor(248, 248, 250));
    painter.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 30)), QColor(45, 80 + random.next(60), 150));
    painter.setPen(QColor(180, 180, 190));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    // The sidebar is a fifth of the frame wide and sits under the 30 px title bar, inside the 1 px
    // border.
    const QRect sidebar(frame.left() + 1, frame.top() + 30, frame.width() / 5, frame.height() - 31);
    painter.fillRect(sidebar, QColor(232, 236, 242));
    paintText(painter, sidebar, random);
    paintText(painter, QRect(sidebar.right() + 10, sidebar.top() + 10, frame.right() - sidebar.right() - 20,
                             frame.height() - 50),
              random);
}

} // namespace

QImage desktopContent(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    paintWallpaper(image);
    QPainter painter(&image);
    Lcg random(20240611u);
    const int w = size.width();
    const int h = size.height();
    // The frames are fractions of the size, so for 1920x1080 the first is 1056x756 at (96, 90).
    // Later windows paint over earlier ones.
    paintWindow(painter, QRect(w / 20, h / 12, w * 11 / 20, h * 7 / 10), random);
    paintWindow(painter, QRect(w * 9 / 20, h / 5, w * 9 / 20, h * 3 / 5), random);
    paintWindow(painter, QRect(w / 8, h / 2, w / 3, h * 2 / 5), random);
    // The task bar takes the bottom 40 rows, with 28 px icons every 44 px across its first third.
    painter.fillRect(0, h - 40, w, 40, QColor(25, 28, 36));
    for (int x = 12; x < w / 3; x += 44)
        painter.fillRect(x, h - 34, 28, 28, QColor(80 + random.next(150), 80 + random.next(150), 200));
    return image;
}
