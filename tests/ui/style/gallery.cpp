// Renders the brand art, every glyph and the caption buttons to PNG files in
// CORVANE_GALLERY_DIR (default: the build directory's gallery/), for looking at.
#include "ui/style/brandart.h"
#include "ui/style/corvaneavatarart.h"
#include "ui/style/corvanebrandmark.h"
#include "ui/style/corvaneiconbutton.h"
#include "ui/style/stylesheets.h"
#include "ui/shell/windowcontrolbutton.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace mirel::ui;

namespace {

// A page with the home screen's light background, or the session toolbar's dark one.
class Page : public QWidget {
public:
    // Applies the home style sheet so the glyph buttons and captions on the page take its rules.
    // Sets up the grid, with 20 px margins and 10 px spacing, that the page builders fill.
    explicit Page(bool dark = false) : dark(dark)
    {
        setStyleSheet(homeStyleSheet());
        grid = new QGridLayout(this);
        grid->setContentsMargins(20, 20, 20, 20);
        grid->setSpacing(10);
    }
    // The label is parented to the page but not placed in the grid; the caller decides its cell.
    // Its colour is chosen to read on the page's own light or dark fill.
    QLabel *caption(const QString &text)
    {
        auto *label = new QLabel(text, this);
        label->setStyleSheet(dark ? "color: #c9d6ea; font-size: 11px;" : "color: #5e728a; font-size: 11px;");
        return label;
    }
    QGridLayout *grid;

protected:
    // Paints the page's flat background under its children, so grab() captures both the children
    // and the background.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), dark ? QColor(18, 27, 43) : QColor(246, 249, 253));
    }

private:
    bool dark;
};

// adjustSize shrinks the page to its layout's hint before showing it. After exposure, an extra 30
// ms lets pending paints land before the grab. A zoom above 1 scales with FastTransformation, so
// each pixel becomes a zoom x zoom block; for example, zoom 3 turns a 42 px button into 126 px.
// Returns false when the window never exposes or the file fails to save; only the save outcome is
// printed.
bool save(QWidget &page, const QDir &dir, const QString &name, int zoom = 1)
{
    page.adjustSize();
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return false;
    QTest::qWait(30);
    QImage image = page.grab().toImage();
    if (zoom > 1)
        image = image.scaled(image.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QString path = dir.filePath(name);
    const bool saved = image.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

bool brandPage(const QDir &dir)
{
    Page page;
    int column = 0;
    // Puts each widget in row 0 with its caption below it in row 1 of the same column, then moves
    // to the next column.
    auto add = [&](QWidget *widget, const QString &text) {
        page.grid->addWidget(widget, 0, column, Qt::AlignCenter);
        page.grid->addWidget(page.caption(text), 1, column++, Qt::AlignCenter);
    };
    auto *avatar = new CorvaneAvatarArt(&page);
    // The avatar is fixed to its own size hint; the brand test expects that hint to be 84x84.
    avatar->setFixedSize(avatar->sizeHint());
    add(avatar, "avatar 84");
    for (int side : {28, 34, 54, 128}) {
        auto *mark = new CorvaneBrandMark(&page);
        mark->setFixedSize(side, side);
        add(mark, QStringLiteral("mark %1").arg(side));
    }
    for (int side : {32, 64, 128}) {
        auto *icon = new QLabel(&page);
        icon->setPixmap(makeAppIcon(QSize(side, side)).pixmap(side, side));
        add(icon, QStringLiteral("app icon %1").arg(side));
    }
    return save(page, dir, "art_brand.png");
}

struct Variant {
    const char *name;
    int side;
    bool fine;
    bool filled;
    bool enabled;
};

bool glyphPage(const QDir &dir, bool dark, const QString &name, int zoom)
{
    // Each variant becomes one row of buttons in every block: a size, fine or normal strokes,
    // filled or not, enabled or not.
    const Variant variants[] = {
        {"42", 42, false, false, true},  {"42 filled", 42, false, true, true},
        {"42 off", 42, false, false, false}, {"24", 24, false, false, true},
        {"24 fine", 24, true, false, true},  {"18", 18, false, false, true},
        {"18 fine", 18, true, false, true},
    };
    Page page(dark);
    const int perRow = 15;
    // Each block holds 15 glyphs across, with one caption row plus one row per variant, which
    // makes 8 rows per block. For example, glyph 17 is in block 1, column 3: its caption is in row
    // 8 and its buttons are in rows 9..15.
    const int rowsPerBlock = int(std::size(variants)) + 1;
    for (int glyph = 0; glyph < GlyphCount; ++glyph) {
        const int block = glyph / perRow;
        const int column = 1 + glyph % perRow;
        page.grid->addWidget(page.caption(QString::number(glyph)), block * rowsPerBlock, column, Qt::AlignCenter);
        for (int v = 0; v < int(std::size(variants)); ++v) {
            const Variant &variant = variants[v];
            auto *button = new CorvaneIconButton(glyph, &page);
            button->setFixedSize(variant.side, variant.side);
            button->setFineGlyph(variant.fine);
            button->setFilled(variant.filled);
            button->setEnabled(variant.enabled);
            page.grid->addWidget(button, block * rowsPerBlock + 1 + v, column, Qt::AlignCenter);
            // Variant names are written once per block, in column 0, next to the block's first
            // glyph column.
            if (column == 1)
                page.grid->addWidget(page.caption(variant.name), block * rowsPerBlock + 1 + v, 0);
        }
    }
    return save(page, dir, name, zoom);
}

bool windowControlPage(const QDir &dir)
{
    Page page;
    page.grid->setSpacing(0);
    // The object names select the sheet's window-control rules; Close is given its own name so it
    // can be styled apart from the others.
    const std::pair<WindowControl, const char *> controls[] = {
        {WindowControl::Minimize, "windowControl"}, {WindowControl::Maximize, "windowControl"},
        {WindowControl::Restore, "windowControl"}, {WindowControl::Close, "windowClose"}};
    int column = 0;
    for (const auto &[which, objectName] : controls) {
        for (int row = 0; row < 2; ++row) {
            auto *button = new WindowControlButton(which, &page);
            button->setObjectName(objectName);
            // Only the height is fixed; each button's width comes from its own hint.
            button->setFixedHeight(38);
            // The second row shows the pressed look.
            button->setDown(row == 1);
            page.grid->addWidget(button, row, column);
        }
        ++column;
    }
    // Captured at 3x so the small caption glyphs can be inspected.
    return save(page, dir, "art_windowcontrols.png", 3);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The environment variable, when set, overrides the built-in default folder.
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", CORVANE_DEFAULT_GALLERY_DIR);
    QDir dir;
    // mkpath also succeeds when the folder already exists; any other failure ends the run before
    // any page is drawn.
    if (!dir.mkpath(folder))
        return 1;
    dir.setPath(folder);
    bool ok = brandPage(dir);
    // Each page call comes before `&& ok`, so every page is still rendered after an earlier one
    // fails.
    ok = glyphPage(dir, false, "art_glyphs.png", 1) && ok;
    ok = glyphPage(dir, true, "art_glyphs_dark_x2.png", 2) && ok;
    ok = windowControlPage(dir) && ok;
    return ok ? 0 : 1;
}
