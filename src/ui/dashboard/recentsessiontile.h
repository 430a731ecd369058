#pragma once

#include <QFrame>

namespace mirel::ui {

// One device in the favourites or recent-sessions rail: a coloured preview
// with its presence, and a footer with its name and ID. Painted entirely by
// itself; clicks go to the list that holds it.
class RecentSessionTile : public QFrame {
    Q_OBJECT
public:
    explicit RecentSessionTile(QWidget *parent = nullptr);

    void setTileData(const QString &name, const QString &deviceId, bool online,
                     quint32 paletteSeed, bool compact);
    QSize sizeHint() const override;

    QString name() const { return deviceName; }
    QString deviceId() const { return deviceIdText; }
    bool isOnline() const { return online; }
    bool isCompact() const { return compact; }

    // The preview's colours for a seed, so that one device keeps its colours.
    static QColor baseColor(quint32 paletteSeed);
    static QColor accentColor(quint32 paletteSeed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintPreview(QPainter &painter, const QRectF &preview) const;
    void paintPresence(QPainter &painter, const QRectF &preview) const;
    void paintFooter(QPainter &painter, const QRectF &footer) const;

    QString deviceName;
    QString deviceIdText;
    bool online = false;
    quint32 paletteSeed = 0;
    bool compact = false;
};

} // namespace mirel::ui
