// Signaling messages as the server relays them, into a session controller at
// one of the stages of a session. The first byte picks the stage (its value
// modulo five: "A" a host with control granted, "B" a host that only shows
// its screen, "C" a host showing a request to its user, "D" a viewer waiting
// for the host's answer, "E" a viewer in its session); each following line is
// one text message, up to eight of them.
#include "fuzzedclient.h"

using mirel::fuzzsupport::FuzzedClient;
using mirel::fuzzsupport::Stage;

namespace {
constexpr int maxMessages = 8;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    for (int stage = 0; stage < mirel::fuzzsupport::stageCount; ++stage)
        FuzzedClient::at(Stage(stage)).prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzedClient &client = FuzzedClient::at(Stage(data[0] % mirel::fuzzsupport::stageCount));
    client.prepare();
    const QByteArray messages = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    qsizetype start = 0;
    for (int count = 0; count < maxMessages && start <= messages.size(); ++count) {
        qsizetype end = messages.indexOf('\n', start);
        if (end < 0)
            end = messages.size();
        client.receive(messages.mid(start, end - start));
        start = end + 1;
    }
    client.settle();
    return 0;
}
