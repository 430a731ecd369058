// A viewer's input event, as the JSON text of an "input_event" message's
// "event" member, into a host in its session, through the signaling parse and
// the controller to a recording injector. The first byte picks the host: even
// with control granted, odd view only.
#include "fuzzedclient.h"

using mirel::fuzzsupport::FuzzedClient;
using mirel::fuzzsupport::Stage;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzedClient::at(Stage::HostControlled).prepare();
    FuzzedClient::at(Stage::HostViewOnly).prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzedClient &host = FuzzedClient::at(data[0] % 2 == 0 ? Stage::HostControlled : Stage::HostViewOnly);
    host.prepare();
    const QByteArray event(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    host.receive(R"({"type":"input_event","payload":{"session_id":")" + FuzzedClient::hostSessionId.toUtf8()
                 + R"(","event":)" + event + "}}");
    return 0;
}
