// The viewer's side of a session on its own: frames from the host's real
// encoder, the quality choice and what a session's end takes away.
#include "core/frameencoder.h"
#include "core/viewersession.h"

#include <QDateTime>
#include <QtTest>

using namespace mirel::core;

namespace {

// Returns the encoder's plain form, in which the picture lives inside the JSON under
// "image_base64", the field the first test overwrites.
QJsonObject hostFrame(const QColor &color)
{
    QImage screen(320, 200, QImage::Format_RGB32);
    screen.fill(color);
    FrameEncoder encoder;
    const EncodedFrame frame = encoder.encode(screen, QStringLiteral("s-1"), QDateTime::currentDateTimeUtc());
    return frame.plainPayload();
}

} // namespace

class ViewerSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pictureEndsWithTheSessionAndTheChoiceStays()
    {
        ViewerSession viewer;
        viewer.setPreferredQualityMode(QStringLiteral("HD"));
        QVERIFY(viewer.applyFrame(hostFrame(Qt::darkBlue)));
        QCOMPARE(viewer.image().size(), QSize(320, 200));

        QJsonObject broken = hostFrame(Qt::red);
        // Swaps the picture field for other Base64 text that applyFrame refuses, while the rest of
        // the frame stays valid.
        broken.insert(QStringLiteral("image_base64"), QStringLiteral("bm90IGEganBlZw=="));
        QVERIFY(!viewer.applyFrame(broken));
        QCOMPARE(viewer.image().size(), QSize(320, 200)); // the last good picture stays

        // Ending the session drops the picture but keeps the preferred quality mode for the next
        // session.
        viewer.endSession();
        QVERIFY(viewer.image().isNull());
        QCOMPARE(viewer.preferredQualityMode(), QStringLiteral("HD"));
    }

    // The chosen mode is trimmed and upper-cased, and a name that is not recognised falls back to
    // "Auto".
    void qualityRequestCarriesTheNormalisedChoice_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("sent");
        QTest::newRow("lower case") << QStringLiteral("hd") << QStringLiteral("HD");
        QTest::newRow("padded") << QStringLiteral(" Full HD ") << QStringLiteral("FULL HD");
        QTest::newRow("unknown") << QStringLiteral("8K") << QStringLiteral("Auto");
    }

    void qualityRequestCarriesTheNormalisedChoice()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, sent);
        ViewerSession viewer;
        viewer.setPreferredQualityMode(chosen);
        const QJsonObject expected{{QStringLiteral("session_id"), QStringLiteral("s-9")},
                                   {QStringLiteral("quality_mode"), sent}};
        // The payload holds exactly the given session id and the normalised mode, and nothing
        // more.
        QCOMPARE(viewer.qualityUpdatePayload(QStringLiteral("s-9")), expected);
    }
};

int runViewerSessionTest(int argc, char **argv)
{
    ViewerSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "viewersessiontest.moc"
