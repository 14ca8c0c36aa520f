#pragma once

#include <QPixmap>
#include <QString>

// The picture at `imagePath` (converted to non-premultiplied ARGB32) without its transparent
// border: the smallest rectangle that holds every pixel of alpha above 8. A picture with no
// such pixel is returned whole; one that cannot be loaded gives an empty pixmap.
QPixmap trimTransparentMargins(const QString &imagePath);
