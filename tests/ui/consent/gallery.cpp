// Renders the consent dialog to PNG files for a visual check, into
// $CORVANE_GALLERY_DIR (default: the build's gallery/).
#include "support/galleryshot.h"

#include "core/incomingrequest.h"
#include "ui/consent/incomingrequestdialog.h"

#include <QApplication>
#include <QTabWidget>

using namespace mirel;
using namespace mirel::testsupport;

namespace {

// Builds a request with every text field filled and all five permissions asked, so one render
// shows each part of the dialog populated.
core::IncomingRequest everythingRequest()
{
    core::IncomingRequest request;
    request.requesterDeviceId = QStringLiteral("482913775");
    request.requesterName = QStringLiteral("Priya Nair");
    request.requesterDevice = QStringLiteral("PRIYA-LAPTOP");
    request.region = QStringLiteral("Mumbai, IN");
    request.sessionType = QStringLiteral("Quick Support");
    request.requestedPermissions = {true, true, true, true, true};
    request.approvalMinutes = 15;
    request.viewerSessionKey = QStringLiteral("BHx1c2VkLWJ5LXRoZS1kaWFsb2ctb25seS1hcy1hLWZsYWc=");
    return request;
}

} // namespace

// Each block owns its dialog, so that dialog is destroyed before the next is built. Because ok is
// ANDed with every save result, one failed save makes main return 1.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // mkpath also creates missing parent directories, so the first save has a directory to write
    // into.
    QDir().mkpath(galleryDirectory());
    bool ok = true;

    {
        // Only the default permissions and the copied session key are set; every text field stays
        // empty, so the image shows the dialog's fallback texts.
        core::IncomingRequest request;
        request.requestedPermissions = core::defaultRequestedPermissions();
        request.viewerSessionKey = everythingRequest().viewerSessionKey;
        ui::IncomingRequestDialog dialog(request);
        ok &= save(dialog, QStringLiteral("incoming-request-default"));
    }
    {
        ui::IncomingRequestDialog dialog(everythingRequest());
        ok &= save(dialog, QStringLiteral("incoming-request-everything"));
        // Index 1 is the second tab, which the dialog test names "File Transfer"; the same dialog
        // is then saved a second time.
        dialog.findChild<QTabWidget *>()->setCurrentIndex(1);
        ok &= save(dialog, QStringLiteral("incoming-request-file-transfer-tab"));
    }
    {
        core::IncomingRequest request = everythingRequest();
        // The key-changed flag is set on an otherwise full request, so the image isolates how the
        // dialog presents it.
        request.keyChanged = true;
        ui::IncomingRequestDialog dialog(request);
        ok &= save(dialog, QStringLiteral("incoming-request-key-changed"));
    }
    {
        // What a requester may write: markup, and far more than fits.
        core::IncomingRequest request = everythingRequest();
        // The name carries inline markup, so the image shows whether the name is drawn as rich
        // text or as literal characters.
        request.requesterName = QStringLiteral(R"(<b style="color:red;font-size:40px">Bank Fraud Dept.</b>)");
        // repeated(4) joins four copies into one long string with no spaces, and the region below
        // gets three copies, so both overflow their labels.
        request.requesterDevice = QStringLiteral("OFFICIAL-SECURITY-VERIFICATION-WORKSTATION-").repeated(4);
        request.region = QStringLiteral("Head Office, Compliance and Account Protection Unit, ").repeated(3);
        ui::IncomingRequestDialog dialog(request);
        ok &= save(dialog, QStringLiteral("incoming-request-hostile-texts"));
        // Only the name and sessionId change; the long device and region strings set above stay in
        // the request passed to replaceRequest.
        request.requesterName = QStringLiteral("security-team-account-verification@example-helpdesk.com");
        request.sessionId = QStringLiteral("s-2");
        dialog.replaceRequest(request);
        ok &= save(dialog, QStringLiteral("incoming-request-replaced"));
    }
    return ok ? 0 : 1;
}
