// Load on corvane-server: idle devices holding signaling links with
// heartbeats, and sessions streaming screen frames one way and input events
// the other, against each setup asked for. Prints one row per setup and
// exits non-zero when a control message was lost or a run did not complete.
// Run it through scripts/bench-server.
#include "loadoptions.h"
#include "loadrun.h"
#include "oneinstancesetup.h"
#include "resulttable.h"
#include "twoinstancesetup.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

using namespace mirel::serverload;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// Setups by name, as --setup takes them.
std::unique_ptr<ServerSetup> makeSetup(const QString &name)
{
    if (name == QLatin1String("one-instance"))
        return std::make_unique<OneInstanceSetup>();
    if (name == QLatin1String("two-instance"))
        return std::make_unique<TwoInstanceSetup>();
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString message;
    bool isHelp = false;
    const auto options = LoadOptions::parse(app.arguments(), &message, &isHelp);
    if (!options) {
        std::fprintf(isHelp ? stdout : stderr, "%s\n", qPrintable(message));
        return isHelp ? 0 : 2;
    }
    std::vector<std::unique_ptr<ServerSetup>> setups;
    for (const QString &name : options->setups) {
        setups.push_back(makeSetup(name));
        if (!setups.back()) {
            std::fprintf(stderr, "Unknown setup \"%s\"; known: one-instance, two-instance\n", qPrintable(name));
            return 2;
        }
    }
    // A stop request ends the current phase; the links and every process a setup started are still closed.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    QList<SetupResult> results;
    for (const auto &setup : setups) {
        std::fprintf(stderr, "Running %s: %d idle devices, %d sessions, %d s...\n", qPrintable(setup->name()),
                     options->devices, options->sessions, options->durationSeconds);
        LoadRun run(*options, *setup, []() { return stopRequested != 0; });
        results << run.run();
        if (stopRequested)
            break;
    }
    std::fputs(qPrintable(ResultTable::render(results)), stdout);
    const bool allWell = std::all_of(results.cbegin(), results.cend(), [](const SetupResult &result) {
        return result.completed && result.controlLost() == 0;
    });
    return allWell && !stopRequested ? 0 : 1;
}
