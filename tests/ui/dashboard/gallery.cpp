/*
 * Standalone program that renders the dashboard widgets in several states and saves one PNG per
 * group. main takes the output directory from an environment variable or a build-time default,
 * creates it, and runs the render functions in a fixed order. Each render function builds a Page,
 * adds widgets to its grid and hands the page to save. save shows the page, grabs it, prints the
 * outcome and hides it again. A failing render does not stop the later ones, and the exit code is
 * 1 if any of them failed.
 */
#include "ui/dashboard/connectionbar.h"
#include "ui/dashboard/dashboardcard.h"
#include "ui/dashboard/emptystate.h"
#include "ui/dashboard/quickactioncard.h"
#include "ui/dashboard/recentsessiontile.h"
#include "ui/dashboard/sectionheader.h"
#include "ui/dashboard/statuspill.h"
#include "ui/style/stylesheets.h"
#include "ui/dashboard/toastnotification.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

using namespace mirel::ui;

namespace {

// A page in the home screen's colours carrying its style sheet, so each
// widget is rendered as it looks on the dashboard.
class Page : public QWidget {
public:
    // Margins of 24 and spacing of 18 set the space around and between the widgets in every
    // gallery image.
    explicit Page(QSize size)
    {
        setStyleSheet(homeStyleSheet());
        resize(size);
        grid = new QGridLayout(this);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setSpacing(18);
    }
    void add(QWidget *widget, int row, int column, int rowSpan = 1, int columnSpan = 1)
    {
        // Reparenting makes the page own the widget, so render functions can create widgets with
        // new and without a parent.
        widget->setParent(this);
        grid->addWidget(widget, row, column, rowSpan, columnSpan);
    }
    // Public so that render functions can set alignment and row stretch directly.
    QGridLayout *grid;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Light diagonal gradient from the top-left to the bottom-right corner behind all widgets.
        QLinearGradient background(rect().topLeft(), rect().bottomRight());
        background.setColorAt(0, QColor(252, 253, 255));
        background.setColorAt(1, QColor(243, 247, 252));
        painter.fillRect(rect(), background);
    }
};

// Returns false if the window never becomes exposed or the PNG cannot be written. The 50 ms wait
// lets pending paints run before the grab.
bool save(Page &page, const QDir &dir, const QString &name)
{
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return false;
    QTest::qWait(50);
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    const bool saved = page.grab().save(path);
    // Prints wrote or FAILED with the path, so each file's result appears in the log.
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    page.hide();
    return saved;
}

bool statusPills(const QDir &dir)
{
    // One row holding the four tones, one pill per column.
    Page page(QSize(520, 90));
    const std::pair<StatusPill::Tone, const char *> tones[] = {
        {StatusPill::Ready, "Ready"}, {StatusPill::Info, "Waiting for approval"},
        {StatusPill::Warning, "Disconnected"}, {StatusPill::Neutral, "Unknown"}};
    int column = 0;
    for (const auto &[tone, text] : tones) {
        auto *pill = new StatusPill;
        pill->setText(QString::fromLatin1(text));
        pill->setTone(tone);
        page.add(pill, 0, column++);
    }
    return save(page, dir, QStringLiteral("dashboard-statuspills"));
}

bool connectionBars(const QDir &dir)
{
    // Three bars stacked vertically: the default state, a filled bar with sharing on and an info
    // status, and a bar with sharing on and the input marked invalid.
    Page page(QSize(960, 300));
    auto *empty = new ConnectionBar;
    auto *filled = new ConnectionBar;
    filled->input()->setText(QStringLiteral("482 913 775"));
    filled->setShareEnabled(true);
    filled->setStatusText(QStringLiteral("Connecting"));
    filled->setStatusTone(StatusPill::Info);
    auto *invalid = new ConnectionBar;
    invalid->setShareEnabled(true);
    invalid->setInputInvalid(true);
    page.add(empty, 0, 0);
    page.add(filled, 1, 0);
    page.add(invalid, 2, 0);
    return save(page, dir, QStringLiteral("dashboard-connectionbar"));
}

// Creates an unparented card; page.add reparents it later. Every card gets the same minimum height
// of 186.
DashboardCard *card(const QString &style, const QString &title, const QString &body, const QString &action)
{
    auto *card = new DashboardCard;
    card->setCardStyle(style);
    card->setTitle(title);
    card->setBody(body);
    card->setActionText(action);
    card->setMinimumHeight(186);
    return card;
}

bool dashboardCards(const QDir &dir)
{
    Page page(QSize(960, 460));
    page.add(card(QStringLiteral("accent"), QStringLiteral("What's new in Corvane 7.0?"),
                  QStringLiteral("Check out the most polished improvements for fast, visible, consent-based support."),
                  QStringLiteral("Learn more")), 0, 0);
    page.add(card(QStringLiteral("primary"), QStringLiteral("Enable unattended access"),
                  QStringLiteral("Configure secure personal-device access with trusted users, 2FA, and a visible session indicator."),
                  QStringLiteral("Set up unattended access")), 0, 1);
    page.add(card(QStringLiteral("plain"), QStringLiteral("Help people safely"),
                  QStringLiteral("Every quick-support session requires approval, stays visible to the host, and can be disconnected instantly."),
                  QStringLiteral("Review permissions")), 1, 0);
    // This card passes an empty action text.
    page.add(card(QStringLiteral("soft"), QStringLiteral("Windows test builds"),
                  QStringLiteral("Use the landing page downloads to install the current EXE or MSI."), QString()), 1, 1);
    return save(page, dir, QStringLiteral("dashboard-cards"));
}

bool headersAndEmptyStates(const QDir &dir)
{
    // Three headers span both columns, from the fullest to title only, above two empty states
    // placed side by side.
    Page page(QSize(960, 420));
    auto *plain = new SectionHeader;
    plain->setTitle(QStringLiteral("News"));
    plain->setDescription(QStringLiteral("Product updates, safer support tips, and the latest client build guidance."));
    auto *withAction = new SectionHeader;
    withAction->setTitle(QStringLiteral("Recent Sessions"));
    withAction->setDescription(QStringLiteral("Jump back into your most recent support sessions and trusted devices."));
    withAction->setActionText(QStringLiteral("Show all"));
    auto *titleOnly = new SectionHeader;
    titleOnly->setTitle(QStringLiteral("Favorites"));
    page.add(plain, 0, 0, 1, 2);
    page.add(withAction, 1, 0, 1, 2);
    page.add(titleOnly, 2, 0, 1, 2);
    page.add(new EmptyState(QString(QChar(0x21BA)), QStringLiteral("No recent sessions yet"),
                            QStringLiteral("After you connect to a trusted device, it will appear here for quick access.")),
             3, 0);
    page.add(new EmptyState(QString(QChar(0x2709)), QStringLiteral("No pending invitations"),
                            QStringLiteral("Use Invite or Share ID when you want another trusted operator to request access.")),
             3, 1);
    return save(page, dir, QStringLiteral("dashboard-headers-emptystates"));
}

bool quickActions(const QDir &dir)
{
    // Four quick-action cards in one row, each with its own icon index, title and body.
    Page page(QSize(1100, 190));
    const struct {
        int icon;
        const char *title, *body;
    } actions[] = {{17, "Enable Unattended Access", "Review permissions before enabling unattended support."},
                   {9, "File Transfer", "Open the permission-based transfer workspace."},
                   {19, "Settings", "Review quality, privacy, and diagnostics."},
                   {18, "Regenerate Code", "Refresh the current one-time support code."}};
    int column = 0;
    QuickActionCard *first = nullptr;
    for (const auto &action : actions) {
        auto *card = new QuickActionCard(action.icon, QString::fromLatin1(action.title),
                                         QString::fromLatin1(action.body));
        // Keeps the first card created so that it can receive keyboard focus later.
        first = first ? first : card;
        page.add(card, 0, column++);
    }
    page.show();
    page.activateWindow();
    // Focus needs an active window, so the render fails early if activation times out.
    if (!QTest::qWaitForWindowActive(&page))
        return false;
    // Tab focus is given to the first card so that its focused look is captured in the image.
    first->setFocus(Qt::TabFocusReason);
    return save(page, dir, QStringLiteral("dashboard-quickactions"));
}

bool recentTiles(const QDir &dir)
{
    // Each device gets a full tile in row 0 and a compact one in row 1. The devices include an
    // empty name and a very long name.
    Page page(QSize(1060, 420));
    const struct {
        const char *name, *id;
        bool online;
        quint32 seed;
    } devices[] = {{"Front desk PC", "482 913 775", true, 0},
                   {"", "103 774 290", false, 15},
                   {"Warehouse laptop with a very long device name", "550 118 903", true, 2},
                   {"Accounting", "771 020 664", false, 5}};
    int column = 0;
    for (const auto &device : devices) {
        auto *tile = new RecentSessionTile;
        tile->setTileData(QString::fromLatin1(device.name), QString::fromLatin1(device.id), device.online,
                          device.seed, false);
        page.add(tile, 0, column);
        auto *compact = new RecentSessionTile;
        compact->setTileData(QString::fromLatin1(device.name), QString::fromLatin1(device.id), device.online,
                             device.seed + 3, true);
        page.add(compact, 1, column++, 1, 1);
        // Compact tiles are pinned to the top-left of their cell instead of being placed by the
        // grid's default alignment.
        page.grid->setAlignment(compact, Qt::AlignLeft | Qt::AlignTop);
    }
    return save(page, dir, QStringLiteral("dashboard-recenttiles"));
}

bool toast(const QDir &dir)
{
    Page page(QSize(720, 260));
    auto *bar = new ConnectionBar;
    page.add(bar, 0, 0);
    // Row 1 takes the spare height, which leaves room below the bar for the toast.
    page.grid->setRowStretch(1, 1);
    auto *toast = new ToastNotification(&page);
    page.show();
    // The toast lasts 2200 ms, while save grabs after the page is exposed plus a 50 ms wait.
    toast->showMessage(QStringLiteral("Enter a remote address or support code to connect."), 2200);
    if (!save(page, dir, QStringLiteral("dashboard-toast")))
        return false;

    // A second, narrow page shows the same message when space is tight.
    Page narrow(QSize(260, 200));
    auto *wrapped = new ToastNotification(&narrow);
    narrow.show();
    wrapped->showMessage(QStringLiteral("Enter a remote address or support code to connect."), 2200);
    return save(narrow, dir, QStringLiteral("dashboard-toast-narrow"));
}

} // namespace

// Renders every dashboard widget in its states to PNG files.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // An empty or unset variable falls back to the build-time default path.
    QString target = qEnvironmentVariable("CORVANE_GALLERY_DIR");
    if (target.isEmpty())
        target = QStringLiteral(CORVANE_DEFAULT_GALLERY_DIR);
    QDir dir(target);
    // mkpath(".") creates the directory together with any missing parents.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(target));
        return 1;
    }
    bool ok = true;
    for (auto render : {statusPills, connectionBars, dashboardCards, headersAndEmptyStates, quickActions,
                        recentTiles, toast})
        ok = render(dir) && ok;
    return ok ? 0 : 1;
}
