#pragma once

// Comparison of an icon picture with the logo it was made from (the exe's icon, the window's
// icon under Wine): the logo scaled to fit the picture, centred on a transparent ground, and
// the mean difference of their colour and alpha channels.

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>

// The logo scaled to fit `size`, its aspect ratio kept, centred on a transparent ground.
inline QImage logoAt(const QImage &logo, const QSize &size)
{
    const QImage scaled = logo.convertToFormat(QImage::Format_ARGB32)
                              .scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawImage(
        (size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
    return picture;
}

// Mean absolute difference per channel (0 to 255) of two pictures of one size, compared
// premultiplied, so that the colour of a transparent pixel does not count; -1 when the sizes
// differ.
inline double meanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            sum += std::abs(qRed(p[column]) - qRed(q[column]))
                + std::abs(qGreen(p[column]) - qGreen(q[column]))
                + std::abs(qBlue(p[column]) - qBlue(q[column]))
                + std::abs(qAlpha(p[column]) - qAlpha(q[column]));
        }
    }
    return sum / (4.0 * x.width() * x.height());
}
