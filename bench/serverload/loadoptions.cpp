/*
 * Turns the command line into LoadOptions. Each numeric option is tied by a Bound to its field and
 * its inclusive range, and registered with the parser. After parsing, a value is checked and
 * written only when the option was given, so unset options keep their defaults. Repeated --setup
 * values replace the default list entirely. On an error or --help nothing is returned and *message
 * holds the text to print.
 */
#include "loadoptions.h"

#include <QCommandLineParser>

namespace mirel::serverload {

namespace {

// Keeps every size bounded: a benchmark must not be told into unbounded work.
struct Bound {
    QCommandLineOption option;
    // The LoadOptions field this option fills; it is written only after the value parses and lies
    // in range.
    int *target;
    // Both bounds are inclusive.
    int minimum;
    int maximum;
};

} // namespace

std::optional<LoadOptions> LoadOptions::parse(const QStringList &arguments, QString *message, bool *isHelp)
{
    LoadOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Load on corvane-server: idle devices with heartbeats and sessions streaming frames and input."));
    const QCommandLineOption help = parser.addHelpOption();
    // Every entry points at a field of the local options, which is returned by value once the loop
    // below has written it.
    const QList<Bound> bounds = {
        {{QStringLiteral("devices"), QStringLiteral("Idle devices (default 1000)."), QStringLiteral("N")},
         &options.devices, 0, 20000},
        {{QStringLiteral("sessions"), QStringLiteral("Streaming sessions (default 50)."), QStringLiteral("M")},
         &options.sessions, 1, 1000},
        {{QStringLiteral("duration"), QStringLiteral("Streaming seconds (default 60)."), QStringLiteral("S")},
         &options.durationSeconds, 1, 3600},
        {{QStringLiteral("frame-bytes"), QStringLiteral("Bytes of each screen frame (default 61440)."),
          QStringLiteral("B")},
         &options.frameBytes, 16, 4 * 1024 * 1024},
        {{QStringLiteral("frame-rate"), QStringLiteral("Frames per second per session (default 10)."),
          QStringLiteral("R")},
         &options.framesPerSecond, 1, 120},
        {{QStringLiteral("input-rate"), QStringLiteral("Input events per second per session (default 30)."),
          QStringLiteral("R")},
         &options.inputsPerSecond, 1, 500},
        {{QStringLiteral("heartbeat"), QStringLiteral("Seconds between a link's heartbeats (default 25)."),
          QStringLiteral("S")},
         &options.heartbeatSeconds, 1, 55},
    };
    for (const Bound &bound : bounds)
        parser.addOption(bound.option);
    const QCommandLineOption setups(
        QStringLiteral("setup"),
        QStringLiteral("Setup to run, repeatable: one-instance (SQLite) or two-instance (PostgreSQL + Redis); "
                       "default both."),
        QStringLiteral("NAME"));
    parser.addOption(setups);
    // Unknown options or a missing value end here; *isHelp is not written on this path.
    if (!parser.parse(arguments)) {
        *message = parser.errorText();
        return std::nullopt;
    }
    if (parser.isSet(help)) {
        *isHelp = true;
        *message = parser.helpText();
        return std::nullopt;
    }
    // A bad value stops the loop at once. For example, --heartbeat 60 exceeds 55, and --devices
    // 1e3 fails toInt.
    for (const Bound &bound : bounds) {
        if (!parser.isSet(bound.option))
            continue;
        bool ok = false;
        const int value = parser.value(bound.option).toInt(&ok);
        if (!ok || value < bound.minimum || value > bound.maximum) {
            *message = QStringLiteral("--%1 must be a number from %2 to %3.")
                           .arg(bound.option.names().constFirst())
                           .arg(bound.minimum)
                           .arg(bound.maximum);
            return std::nullopt;
        }
        *bound.target = value;
    }
    // Every --setup is kept in order, duplicates included; unknown names are rejected by main, not
    // here.
    if (parser.isSet(setups))
        options.setups = parser.values(setups);
    return options;
}

} // namespace mirel::serverload
