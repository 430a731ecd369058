#pragma once

#include <QImage>
#include <QString>

class EndToEndPeer;

// Where an end-to-end test keeps a screenshot of each step:
// $CORVANE_ARTIFACTS_DIR/NAME, else the build's artifacts folder.
class ScreenshotFolder {
public:
    explicit ScreenshotFolder(const QString &name);

    QString path() const { return folder; }
    // Empties the folder of an earlier run; false when it cannot be made.
    bool reset() const;
    // Saves as STEP.png.
    void save(const QImage &image, const QString &step) const;
    // The peer's whole screen now, saved as STEP-PEER.png.
    QImage shoot(const EndToEndPeer &peer, const QString &step) const;

private:
    QString folder;
};
