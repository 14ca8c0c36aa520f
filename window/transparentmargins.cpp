/*
 * Scans a picture's alpha for the bounds of its visible pixels, then copies out that rectangle.
 */
#include "transparentmargins.h"

#include <QImage>

#include <algorithm>

namespace {
constexpr int transparentAlphaLimit = 8;
} // namespace

QPixmap trimTransparentMargins(const QString &imagePath)
{
    const QImage image = QImage(imagePath).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return QPixmap();

    // The bounds start inverted: the first visible pixel sets all four, and with none maxX stays
    // -1, below minX.
    int minX = image.width();
    int minY = image.height();
    int maxX = -1;
    int maxY = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > transparentAlphaLimit) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < minX || maxY < minY)
        return QPixmap::fromImage(image);
    // Both bounds are inclusive: columns 10 to 19 make a width of 10.
    return QPixmap::fromImage(image.copy(minX, minY, maxX - minX + 1, maxY - minY + 1));
}
