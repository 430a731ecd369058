/*
 * Answers each request made through AnsweringNetwork with a reply whose status and body come from
 * the table by URL path, delivered later from the event loop. AnsweredReply hands out the body
 * from a moving offset, and pending counts replies whose delivery has not run yet, so a caller can
 * loop until it is zero.
 */
#include "answeringnetwork.h"

#include <QNetworkReply>
#include <cstring>

namespace mirel::fuzzsupport {

namespace {

// A reply whose whole answer is known when it is made.
class AnsweredReply : public QNetworkReply {
public:
    AnsweredReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                  const AnsweringNetwork::Answer &answer, QObject *parent)
        : QNetworkReply(parent), body(answer.body)
    {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
        // Unbuffered, so reads go straight to readData.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Aborting does nothing; the queued delivery still comes.
    void abort() override {}
    qint64 bytesAvailable() const override { return body.size() - offset + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

    void deliver()
    {
        // Finished is set before the signals so their handlers already see the reply as finished.
        setFinished(true);
        Q_EMIT readyRead();
        Q_EMIT finished();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Reads are clamped to what is left; at the end they return 0.
        const qint64 count = qMin(maxSize, body.size() - offset);
        std::memcpy(data, body.constData() + offset, size_t(count));
        offset += count;
        return count;
    }

private:
    QByteArray body;
    qint64 offset = 0;
};

} // namespace

QNetworkReply *AnsweringNetwork::createRequest(Operation operation, const QNetworkRequest &request, QIODevice *)
{
    // The key is the path alone, so the query is ignored; a path not in the table gets the default
    // Answer.
    auto *reply = new AnsweredReply(operation, request, answers.value(request.url().path()), this);
    ++pending;
    // Queued so the caller gets the reply and connects to it before its signals fire.
    QMetaObject::invokeMethod(reply, [this, reply] {
        --pending;
        reply->deliver();
    }, Qt::QueuedConnection);
    return reply;
}

} // namespace mirel::fuzzsupport
