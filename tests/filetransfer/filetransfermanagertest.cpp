/*
 * Checks FileTransferManager's queue rules. An offer enters the queue unless it is incoming and
 * receiving has not been approved. Approve and reject act by exact id on the first matching entry
 * only. Both types are also registered with Qt's meta-type system by name. Signal spies count
 * transferOffered, queueChanged and errorOccurred to confirm that each accepted change emits once
 * and a refused offer emits one error.
 */
#include "filetransfer/filetransfermanager.h"

#include <QtTest>

using namespace mirel::filetransfer;

namespace {

// Every request shares the same file name, size and code string; only the id and the outgoing flag
// vary between calls.
TransferRequest request(const QString &id, bool outgoing = true)
{
    return {id, QStringLiteral("report.pdf"), 2048, QStringLiteral("482 913 775"), outgoing};
}

// Copies the statuses in queue order, so a comparison shows which of several entries with the same
// id changed.
QList<TransferStatus> statuses(const FileTransferManager &manager)
{
    QList<TransferStatus> result;
    for (const QueuedTransfer &entry : manager.queue())
        result.append(entry.status);
    return result;
}

} // namespace

class FileTransferManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sending never needs approval; a receive is accepted only once receive approval is set.
    void offerObeysReceiveApproval_data()
    {
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<bool>("receiveApproved");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("send, not approved") << true << false << true;
        QTest::newRow("send, approved") << true << true << true;
        QTest::newRow("receive, not approved") << false << false << false;
        QTest::newRow("receive, approved") << false << true << true;
    }

    void offerObeysReceiveApproval()
    {
        QFETCH(bool, outgoing);
        QFETCH(bool, receiveApproved);
        QFETCH(bool, accepted);
        FileTransferManager manager;
        manager.setReceiveApproved(receiveApproved);
        QSignalSpy offered(&manager, &FileTransferManager::transferOffered);
        QSignalSpy changed(&manager, &FileTransferManager::queueChanged);
        QSignalSpy errors(&manager, &FileTransferManager::errorOccurred);

        QCOMPARE(manager.offerTransfer(request(QStringLiteral("t-1"), outgoing)), accepted);
        QCOMPARE(manager.queue().size(), accepted ? 1 : 0);
        QCOMPARE(offered.size(), accepted ? 1 : 0);
        QCOMPARE(changed.size(), accepted ? 1 : 0);
        QCOMPARE(errors.size(), accepted ? 0 : 1);
        if (accepted) {
            const auto sent = offered.first().first().value<TransferRequest>();
            QCOMPARE(sent.id, QStringLiteral("t-1"));
            QCOMPARE(sent.outgoing, outgoing);
            QCOMPARE(manager.queue().first().status, TransferStatus::Queued);
        } else {
            // The refusal is reported through errorOccurred with this exact text.
            QCOMPARE(errors.first().first().toString(),
                     QStringLiteral("Receiving files requires explicit host approval."));
        }
    }

    void decisionChangesOnlyTheFirstEntryWithThatId_data()
    {
        QTest::addColumn<bool>("approve");
        QTest::addColumn<TransferStatus>("decided");
        QTest::newRow("approve") << true << TransferStatus::Approved;
        QTest::newRow("reject") << false << TransferStatus::Rejected;
    }

    void decisionChangesOnlyTheFirstEntryWithThatId()
    {
        QFETCH(bool, approve);
        QFETCH(TransferStatus, decided);
        FileTransferManager manager;
        // Entries with id "a" sit at the first and third positions, with "b" between them.
        for (const char *id : {"a", "b", "a"})
            QVERIFY(manager.offerTransfer(request(QString::fromLatin1(id))));
        QSignalSpy changed(&manager, &FileTransferManager::queueChanged);
        const auto decide = [&](const QString &id) {
            return approve ? manager.approveTransfer(id) : manager.rejectTransfer(id);
        };

        QVERIFY(decide(QStringLiteral("a")));
        // Only the first "a" takes the decision; the later "a" stays Queued.
        QCOMPARE(statuses(manager), (QList<TransferStatus>{decided, TransferStatus::Queued, TransferStatus::Queued}));
        QCOMPARE(changed.size(), 1);

        // Ids match case-sensitively, and an unknown id is refused; neither call emits
        // queueChanged or removes entries.
        QVERIFY(!decide(QStringLiteral("A")));
        QVERIFY(!decide(QStringLiteral("missing")));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(manager.queue().size(), 3);
    }

    void typesAreCreatableByNameAndCastable()
    {
        // Looking a type up by its fully qualified name works only if it was registered with the
        // meta-type system.
        const QMetaType requestType = QMetaType::fromName("mirel::filetransfer::TransferRequest");
        QVERIFY(requestType.isValid());
        const QVariant defaultRequest(requestType);
        // A default-constructed request counts as outgoing.
        QVERIFY(defaultRequest.value<TransferRequest>().outgoing);

        const QMetaType managerType = QMetaType::fromName("mirel::filetransfer::FileTransferManager");
        QVERIFY(managerType.isValid());
        // create() builds a default instance through the meta type, and the unique_ptr owns and
        // deletes it.
        std::unique_ptr<QObject> manager(static_cast<QObject *>(managerType.create()));
        // The cast succeeds only if the manager exposes IFileTransferManager in a way qobject_cast
        // can see.
        QVERIFY(qobject_cast<IFileTransferManager *>(manager.get()));
    }
};

// This test runs from its own main, with a core application and no GUI.
QTEST_GUILESS_MAIN(FileTransferManagerTest)

#include "filetransfermanagertest.moc"
