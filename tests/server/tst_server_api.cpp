// The HTTP API called directly, without sockets, on a real store: what it
// must settle before queuing any work.
#include "httpapi.h"
#include "signalinghub.h"
#include "sqlitestore.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using mirel::server::ApiRequest;
using mirel::server::ApiResult;
using mirel::server::HttpApi;
using mirel::server::ServerSettings;
using mirel::server::SignalingHub;
using mirel::server::SqliteStore;

namespace {

ApiRequest signIn(const QString &email)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("guess")}};
    return {"POST", "/api/auth/login", {}, {}, QJsonDocument(body).toJson(QJsonDocument::Compact),
            QHostAddress(QStringLiteral("192.0.2.7"))};
}

} // namespace

class TstServerApi : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    ServerSettings settings;
    std::unique_ptr<SqliteStore> store;
    std::unique_ptr<SignalingHub> hub;
    std::unique_ptr<HttpApi> api;

    struct Answer {
        ApiResult result;
        bool atOnce = false; // before handle() returned: no work was queued for it
    };

    Answer answer(const ApiRequest &request)
    {
        auto result = std::make_shared<std::optional<ApiResult>>();
        api->handle(HttpApi::routeOf(QString::fromLatin1(request.path)), request,
                      [result](const ApiResult &answered) { *result = answered; });
        const bool atOnce = result->has_value();
        if (!QTest::qWaitFor([&result] { return result->has_value(); }, 10000))
            qWarning("No answer within 10 s.");
        return {result->value_or(ApiResult{}), atOnce};
    }

private Q_SLOTS:
    void init()
    {
        settings.loginAddressFailureLimit = 2;
        store = std::make_unique<SqliteStore>(dir.filePath(QStringLiteral("api.sqlite")));
        QString error;
        QVERIFY2(store->open(&error), qPrintable(error));
        hub = std::make_unique<SignalingHub>(store.get(), settings);
        api = std::make_unique<HttpApi>(store.get(), hub.get(), settings);
    }

    void cleanup()
    {
        api.reset();
        hub.reset();
        store.reset();
    }

    void overlongEmailIsRefusedBeforeAnyWork_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("one past the limit") << 255;
        QTest::newRow("most of a body") << 60000;
    }

    void overlongEmailIsRefusedBeforeAnyWork()
    {
        // The sign-in throttle used to keep each failed e-mail's whole text
        // (up to a body's size) and to queue a password check for it.
        QFETCH(int, length);
        const QString email = QString(length - 12, QLatin1Char('x')) + QStringLiteral("@example.com");
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Answer refused = answer(signIn(email));
            QVERIFY2(refused.atOnce, "a password check was queued");
            QCOMPARE(int(refused.result.status), 401);
            QCOMPARE(refused.result.body.value(QStringLiteral("error")).toString(),
                     QStringLiteral("Incorrect e-mail or password."));
        }
        // Not remembered: the source address has used none of its two
        // failures, so the next sign-in is checked, not throttled.
        const Answer checked = answer(signIn(QStringLiteral("someone@example.com")));
        QVERIFY(!checked.atOnce);
        QCOMPARE(int(checked.result.status), 401);
    }
};

QTEST_GUILESS_MAIN(TstServerApi)
#include "tst_server_api.moc"
