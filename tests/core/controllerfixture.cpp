/*
 * Finds a loopback port with no listener by binding an ephemeral one and closing it.
 */
#include "controllerfixture.h"

#include <QTcpServer>

namespace mirel::testsupport {

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace mirel::testsupport
