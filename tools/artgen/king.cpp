#include "artwork.h"

#include "kingparts.h"
#include "noise.h"

#include <QLinearGradient>
#include <QPainter>

namespace artgen {

using namespace king;

QImage paintHeroForeground()
{
    const int w = 1672, h = 941;
    QImage figure = newCanvas(w, h);
    {
        QPainter p(&figure);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The parts are drawn on a common frame; the body is then narrowed and the head
        // enlarged about the neck for heroic proportions, and all moved down so the crown
        // clears the overlay's top row.
        const double drop = 30;
        p.save();
        p.translate(cx, drop);
        p.scale(0.88, 1.0);
        p.translate(-cx, 0);
        paintCape(p);
        paintLegs(p);
        paintTassets(p);
        paintTabard(p);
        paintTorso(p);
        paintBelt(p);
        paintArms(p);
        paintPauldrons(p);
        paintSword(p);
        paintHands(p);
        paintFur(p);
        p.restore();
        p.save();
        p.translate(cx, 236 + drop);
        p.scale(1.12, 1.12);
        p.translate(-cx, -236);
        paintHead(p);
        paintCrown(p);
        p.restore();
    }
    textureNoise(figure, Noise(0x6b), 40.0, 0.12, 4);
    // Away from the sun the figure turns into shadow.
    tint(figure, QColor(4, 6, 10),
        [](int x, int) { return smoothstep(cx - 60, cx + 330, x) * 0.45; });
    // Into the shade at the foot of the panel, which the overlay would otherwise escape.
    tint(figure, QColor(2, 5, 8), [](int, int y) { return smoothstep(580, 770, y) * 0.82; });

    // Warm bloom around the silhouette, strongest on the sunward side.
    QImage aura = newCanvas(w, h);
    {
        QPainter p(&aura);
        p.drawImage(0, 0, figure);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QLinearGradient warm(cx - 300, 0, cx + 300, 0);
        warm.setColorAt(0.0, QColor(255, 176, 90, 150));
        warm.setColorAt(1.0, QColor(255, 176, 90, 40));
        p.fillRect(aura.rect(), warm);
    }
    blur(aura, 12);
    tint(aura, QColor(0, 0, 0), [](int, int y) { return smoothstep(420, 700, y); });

    QImage result = newCanvas(w, h);
    {
        QPainter p(&result);
        p.drawImage(0, 0, aura);
        p.drawImage(0, 0, figure);
    }
    return result;
}

} // namespace artgen
