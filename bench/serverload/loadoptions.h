#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mirel::serverload {

// The sizes of one load run, as given on the command line.
struct LoadOptions {
    int devices = 1000;          // idle devices, each with its own signaling link
    int sessions = 50;           // sessions, each with a host and a viewer of its own
    int durationSeconds = 60;    // streaming time
    int frameBytes = 60 * 1024;  // screen frame payload
    int framesPerSecond = 10;    // host to viewer, per session
    int inputsPerSecond = 30;    // viewer to host, per session
    int heartbeatSeconds = 25;   // on each link, as the client sends them
    QStringList setups = {QStringLiteral("one-instance"), QStringLiteral("two-instance")};

    // Parses the program's arguments; on failure or --help returns nothing
    // and writes to *message what to print.
    static std::optional<LoadOptions> parse(const QStringList &arguments, QString *message, bool *isHelp);
};

} // namespace mirel::serverload
