#pragma once

#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

// Painted pictures of the launcher window. Internal to the window library: the window builds
// them and places them with its layout; they take no input and emit nothing.

// One picture cropped to cover the whole widget (centred, aspect kept), darkened by a veil and
// gradients so that text laid over it stays readable, inside a thin golden frame. The hero
// flag selects the hero panel's shading (stronger, with a dark band on the left) instead of
// a news card's. A picture that cannot be loaded leaves only the shading and the frame.
class ArtworkPanel : public QWidget
{
public:
    ArtworkPanel(const QString &imagePath, bool hero, QWidget *parent);
    ~ArtworkPanel() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Passes the panel's font size on to its labels (a news card's title and text).
    void changeEvent(QEvent *event) override;

private:
    QPixmap pixmap;
    bool hero;
};

// The foreground figure of the hero picture, drawn over the hero panel and rising above its
// top edge. Shows the picture's full width; its lower edge meets the picture row at which the
// hero panel's crop of a picture of the same pixel size ends, so the figure lines up with the
// scene below. Mouse presses pass through; transparent pixels show the widgets beneath.
class HeroForegroundOverlay : public QWidget
{
public:
    HeroForegroundOverlay(const QString &imagePath, QWidget *parent);
    ~HeroForegroundOverlay() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap pixmap;
};

// The part of a picture of `picture` pixels that an ArtworkPanel of `panel` pixels shows:
// the largest centred rectangle with the panel's aspect ratio. A panel height of 0 counts
// as 1.
QRectF coverSourceRect(const QSizeF &picture, const QSize &panel);

// The part of a picture that a HeroForegroundOverlay of `overlay` pixels shows. Empty for an
// empty picture or overlay.
QRectF overlaySourceRect(const QSizeF &picture, const QSize &overlay);
