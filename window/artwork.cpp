#include "artwork.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {
// 365 / 460: the hero panel's design height over the overlay's. Both share left edge and
// width and end at the same design row, so the overlay's lower part is exactly the panel.
constexpr double heroPanelToOverlayHeight = 0.7934782608695652;

struct Shading
{
    QColor veil;
    double bottomStart; // fraction of the height from the top
    QColor bottomStartColour;
    QColor bottomEndColour;
    QColor frame;
    int frameWidth;
};

const Shading &shadingFor(bool hero)
{
    static const Shading heroShading {QColor(3, 7, 11, 35), 0.45, QColor(2, 5, 8, 0),
        QColor(2, 5, 8, 215), QColor(154, 111, 40, 255), 2};
    static const Shading cardShading {QColor(3, 7, 11, 25), 0.25, QColor(2, 5, 8, 0),
        QColor(2, 5, 8, 240), QColor(123, 83, 40, 255), 1};
    return hero ? heroShading : cardShading;
}
} // namespace

QRectF coverSourceRect(const QSizeF &picture, const QSize &panel)
{
    const double a = double(panel.width()) / std::max(1, panel.height());
    const double pw = picture.width();
    const double ph = picture.height();
    const double b = pw / ph;
    QRectF source(0, 0, pw, ph);
    if (b > a) {
        source.setLeft((pw - ph * a) * 0.5);
        source.setWidth(ph * a);
    } else {
        source.setTop((ph - pw / a) * 0.5);
        source.setHeight(pw / a);
    }
    return source;
}

QRectF overlaySourceRect(const QSizeF &picture, const QSize &overlay)
{
    if (picture.isEmpty() || overlay.width() <= 0 || overlay.height() <= 0)
        return QRectF();
    const double pw = picture.width();
    const double ph = picture.height();
    const double h = overlay.height();
    const double k = overlay.width() / pw;
    const double visible = h / k;
    const double top = std::max(0.0, (ph + h * heroPanelToOverlayHeight / k) * 0.5 - visible);
    return QRectF(0, top, pw, std::min(ph - top, visible));
}

ArtworkPanel::ArtworkPanel(const QString &imagePath, bool hero, QWidget *parent) :
    QWidget(parent), pixmap(imagePath), hero(hero)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ArtworkPanel::~ArtworkPanel() = default;

void ArtworkPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int w = width();
    const int h = height();
    const Shading &shading = shadingFor(hero);

    if (!pixmap.isNull())
        painter.drawPixmap(QRectF(0, 0, w, h), pixmap, coverSourceRect(pixmap.size(), size()));

    painter.fillRect(rect(), shading.veil);

    QLinearGradient bottom(0, h * shading.bottomStart, 0, h);
    bottom.setColorAt(0, shading.bottomStartColour);
    bottom.setColorAt(1, shading.bottomEndColour);
    painter.fillRect(rect(), bottom);

    if (hero) {
        // The dark band under the hero texts.
        QLinearGradient left(0, 0, 0.58 * w, 0);
        left.setColorAt(0, QColor(2, 5, 8, 185));
        left.setColorAt(1, QColor(2, 5, 8, 0));
        painter.fillRect(rect(), left);
    }

    painter.setPen(QPen(shading.frame, shading.frameWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Children styled by a style sheet do not inherit a font set on their parent later (the
// sheet's own propagation applies), so the labels of a news card would keep the application
// font's size instead of the card's scaled one. The sheet still gives them family and weight.
void ArtworkPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        const int pixelSize = font().pixelSize();
        for (QLabel *label : findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
            QFont labelFont = label->font();
            if (pixelSize > 0 && labelFont.pixelSize() != pixelSize) {
                labelFont.setPixelSize(pixelSize);
                label->setFont(labelFont);
                // The layout gives a label exactly its text's height, and the accents of
                // capitals ("Õ", "Ô") reach above the ascent in some fonts (Windows' GDI
                // metrics of the stand-ins for a missing Georgia): room above keeps them.
                label->setContentsMargins(0, (pixelSize + 4) / 5, 0, 0);
            }
        }
    }
    QWidget::changeEvent(event);
}

HeroForegroundOverlay::HeroForegroundOverlay(const QString &imagePath, QWidget *parent) :
    QWidget(parent), pixmap(imagePath)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

HeroForegroundOverlay::~HeroForegroundOverlay() = default;

void HeroForegroundOverlay::paintEvent(QPaintEvent *)
{
    if (pixmap.isNull() || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(
        QRectF(0, 0, width(), height()), pixmap, overlaySourceRect(pixmap.size(), size()));
}
