/*
 * Tests JpegCodec against Qt's own JPEG writer and reader. A synthetic desktop-like picture must
 * round-trip with an error and a size within a tenth of Qt's at the same quality, and each side
 * must read what the other writes. Further cases check that colour channels stay in place for
 * several input formats and that file size grows strictly with quality. Malformed input, or input
 * that claims a false size, must decode to a null image.
 */
#include "capture/jpegcodec.h"

#include <QBuffer>
#include <QPainter>
#include <QtTest>

using namespace mirel::capture;

namespace {

// Smooth areas, hard edges and fine noise, like a desktop without text.
QImage desktopLikePicture()
{
    QImage image(320, 200, QImage::Format_RGB32);
    // The gradients reach 255 at the last column and row, since 319 * 255 / 319 = 255.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / 319, y * 255 / 199, 128));
    QPainter painter(&image);
    painter.fillRect(20, 20, 140, 90, QColor(245, 245, 245));
    painter.fillRect(20, 20, 140, 14, QColor(40, 70, 140));
    painter.fillRect(180, 60, 120, 120, QColor(30, 30, 30));
    // A fixed-seed linear congruential sequence puts the same dark marks in place on every run;
    // bit 16 decides whether each slot gets one.
    quint32 seed = 12345;
    for (int y = 40; y < 100; y += 8)
        for (int x = 28; x < 150; x += 3) {
            seed = seed * 1103515245 + 12345;
            if (seed & 0x10000)
                painter.fillRect(x, y, 2, 5, QColor(20, 20, 20));
        }
    return image;
}

double meanAbsoluteError(const QImage &a, const QImage &b)
{
    // Both images are converted to RGB32 so that pixel() reads comparable values, and they must
    // have the same size. The sum is divided by three channels per pixel, so an error of 3 in one
    // channel of every pixel averages to 1.0.
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * left.width() * left.height());
}

QByteArray qtJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

// The size fields of the first start-of-frame segment of a baseline JPEG.
QByteArray withClaimedSize(QByteArray jpeg, int width, int height)
{
    // The fields follow the two marker bytes, the two-byte segment length and one precision byte;
    // each is big-endian, height comes before width, and 20000 is written as 0x4E then 0x20.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xff);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xff);
    return jpeg;
}

} // namespace

class JpegCodecTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Same quality number, same subsampling: size and error close to Qt's own
    // JPEG writer, so the quality modes keep the meaning they were tuned for.
    void roundTripMatchesQtJpeg_data()
    {
        QTest::addColumn<int>("quality");
        QTest::newRow("Auto") << 60;
        QTest::newRow("FULL HD") << 76;
        QTest::newRow("HQ") << 84;
    }

    void roundTripMatchesQtJpeg()
    {
        QFETCH(int, quality);
        const QImage picture = desktopLikePicture();
        const std::optional<QByteArray> ours = JpegCodec::encode(picture, quality);
        QVERIFY(ours);
        const QImage decoded = JpegCodec::decode(*ours);
        QCOMPARE(decoded.size(), picture.size());
        QVERIFY(decoded.format() == QImage::Format_RGB32);

        const QByteArray theirs = qtJpeg(picture, quality);
        QVERIFY(!theirs.isEmpty());
        const double ourError = meanAbsoluteError(picture, decoded);
        const double theirError = meanAbsoluteError(picture, QImage::fromData(theirs, "JPG"));
        // The bar is a mean error under 4 levels per channel, with both the error and the byte
        // count within a tenth of Qt's result.
        QVERIFY2(ourError < 4.0, qPrintable(QString::number(ourError)));
        QVERIFY2(qAbs(ourError - theirError) < 0.1 * theirError, qPrintable(QStringLiteral("%1 vs %2").arg(ourError).arg(theirError)));
        QVERIFY2(qAbs(ours->size() - theirs.size()) < theirs.size() / 10,
                 qPrintable(QStringLiteral("%1 vs %2 bytes").arg(ours->size()).arg(theirs.size())));
        // Qt's decoder reads what we write, and we read what Qt writes.
        QCOMPARE(QImage::fromData(*ours, "JPG").size(), picture.size());
        QVERIFY(meanAbsoluteError(picture, JpegCodec::decode(theirs)) < 4.0);
    }

    void coloursKeepTheirChannels_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("red, RGB32") << QImage::Format_RGB32 << QColor(255, 0, 0);
        QTest::newRow("blue, ARGB32") << QImage::Format_ARGB32 << QColor(0, 0, 255);
        QTest::newRow("orange, RGB888 converted") << QImage::Format_RGB888 << QColor(250, 140, 10);
        QTest::newRow("green, premultiplied converted") << QImage::Format_ARGB32_Premultiplied << QColor(0, 200, 0);
    }

    void coloursKeepTheirChannels()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QColor, colour);
        QImage image(40, 24, format);
        image.fill(colour);
        // A failed encode becomes an empty array, which decodes to a null image and fails the
        // check below.
        const QImage decoded = JpegCodec::decode(JpegCodec::encode(image, 90).value_or(QByteArray()));
        QVERIFY(!decoded.isNull());
        // The centre pixel, away from block edges, must come back within 3 of the fill colour in
        // each channel and fully opaque.
        const QRgb pixel = decoded.pixel(20, 12);
        QVERIFY2(qAbs(qRed(pixel) - colour.red()) <= 3 && qAbs(qGreen(pixel) - colour.green()) <= 3
                     && qAbs(qBlue(pixel) - colour.blue()) <= 3,
                 qPrintable(QColor(pixel).name()));
        QCOMPARE(qAlpha(pixel), 255);
    }

    void higherQualityGivesLargerFiles()
    {
        const QImage picture = desktopLikePicture();
        qsizetype previous = 0;
        for (int quality : {10, 40, 60, 76, 90, 100}) {
            // value_or turns a failed encode into size 0, which can never exceed the previous
            // size.
            const qsizetype size = JpegCodec::encode(picture, quality).value_or(QByteArray()).size();
            QVERIFY2(size > previous, qPrintable(QStringLiteral("quality %1: %2 bytes").arg(quality).arg(size)));
            previous = size;
        }
        // A null image has nothing to encode and gives no result.
        QVERIFY(!JpegCodec::encode(QImage(), 60));
    }

    void untrustedBytesNeverDecodeToGarbage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(Qt::darkCyan);
        // The unmodified stream must decode, so each row below fails only because of its own
        // change.
        const QByteArray valid = JpegCodec::encode(small, 70).value();
        QVERIFY(!JpegCodec::decode(valid).isNull());

        QByteArray garbage(4096, '\0');
        // The same filler bytes on every run.
        for (qsizetype i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 7919) >> 3);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << garbage;
        QTest::newRow("JPEG start marker then garbage") << QByteArray("\xff\xd8\xff", 3) + garbage;
        QTest::newRow("truncated") << valid.left(valid.size() / 2);
        // Cut just before the first FF DA marker, which keeps the header segments but drops the
        // scan data.
        QTest::newRow("header only") << valid.left(valid.indexOf(QByteArray("\xff\xda", 2)));
        // These rows keep a valid stream but claim sizes that do not fit its data: far too large,
        // one past 16384 wide, or zero.
        QTest::newRow("claims 20000 x 20000") << withClaimedSize(valid, 20000, 20000);
        QTest::newRow("claims 16385 wide") << withClaimedSize(valid, 16385, 48);
        QTest::newRow("claims zero width") << withClaimedSize(valid, 0, 48);
        QTest::newRow("claims zero height") << withClaimedSize(valid, 64, 0);
    }

    void untrustedBytesNeverDecodeToGarbage()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(JpegCodec::decode(bytes).isNull());
    }
};

int runJpegCodecTest(int argc, char **argv)
{
    JpegCodecTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "jpegcodectest.moc"
