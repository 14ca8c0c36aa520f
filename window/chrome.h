#pragma once

#include <QPixmap>
#include <QString>
#include <QUrl>

// Pages of the game's web site, on the build's site host (BuildConfig::siteHost()), over
// https. Made once at program start.
extern const QUrl siteRootUrl; // "https://<host>/"
extern const QUrl accountCreationUrl; // "https://<host>/?account/create"
extern const QUrl accountManagementUrl; // "https://<host>/?account/manage"

// The picture at `imagePath` (converted to non-premultiplied ARGB32) without its transparent
// border: the smallest rectangle that holds every pixel of alpha above 8. A picture with no
// such pixel is returned whole; one that cannot be loaded gives an empty pixmap.
QPixmap trimTransparentMargins(const QString &imagePath);
