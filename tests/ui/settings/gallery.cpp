// Renders the settings, the security center and the file transfer window to
// PNG files for a visual check, into $CORVANE_GALLERY_DIR (default: the
// build's gallery/).
#include "support/galleryshot.h"

#include "ui/settings/filetransferwindow.h"
#include "ui/settings/securitycenter.h"
#include "ui/settings/settingswindow.h"

#include <QAbstractButton>
#include <QApplication>

using namespace mirel;
using namespace mirel::testsupport;

namespace {

// Clicks every button under root whose text matches exactly. If none matches, nothing is clicked;
// if several match, each one is clicked in turn.
void clickText(QWidget &root, const QString &text)
{
    for (QAbstractButton *button : root.findChildren<QAbstractButton *>()) {
        if (button->text() == text)
            button->click();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Creates the output folder, and any missing parent folders, before the first picture is
    // saved.
    QDir().mkpath(galleryDirectory());
    // Each result is folded in with &=, so one failed save makes the exit code 1 while the
    // remaining pictures are still taken.
    bool ok = true;

    {
        ui::SettingsWindow settings;
        const QString pages[] = {QStringLiteral("General"),       QStringLiteral("Security"),
                                 QStringLiteral("Connection"),    QStringLiteral("Display"),
                                 QStringLiteral("File Transfer"), QStringLiteral("Diagnostics")};
        for (const QString &page : pages) {
            clickText(settings, page);
            // The file name comes from the page label, e.g. "File Transfer" becomes
            // "settings-file-transfer".
            ok &= save(settings, QStringLiteral("settings-") + page.toLower().replace(' ', '-'));
        }
    }
    {
        // Each window lives in its own block, so it is destroyed before the next one is built.
        ui::SecurityCenter security;
        ok &= save(security, QStringLiteral("security-center"));
        ok &= saveScrollContent(security, QStringLiteral("security-center-full"));
    }
    {
        ui::FileTransferWindow files;
        ok &= save(files, QStringLiteral("file-transfer"));
    }
    return ok ? 0 : 1;
}
