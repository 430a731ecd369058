#include "fuzzapplication.h"

#include <QGuiApplication>

namespace mirel::fuzzsupport {

void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "corvane-fuzz";
    static char *argv[] = {name, nullptr};
    // Never deleted: Qt's own objects may still need it while statics go.
    new QGuiApplication(argc, argv);
}

} // namespace mirel::fuzzsupport
