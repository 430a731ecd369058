#pragma once

#include <QHash>
#include <QNetworkAccessManager>

namespace mirel::fuzzsupport {

// An HTTP transport that never opens a socket: every request is answered by
// path from a table (200 "{}" for paths not in it), on the next turn of the
// event loop, as a real reply would be.
class AnsweringNetwork : public QNetworkAccessManager {
public:
    struct Answer {
        int status = 200;
        QByteArray body = "{}";
    };

    void answer(const QString &path, int status, const QByteArray &body) { answers.insert(path, {status, body}); }
    // Replies handed out whose answer has not been delivered yet.
    int unanswered() const { return pending; }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QHash<QString, Answer> answers;
    int pending = 0;
};

} // namespace mirel::fuzzsupport
