#pragma once

#include <QUrl>

// Pages of the game's web site, on the build's site host (BuildConfig::siteHost()), over
// https. Made once at program start.
extern const QUrl siteRootUrl; // "https://<host>/"
extern const QUrl accountCreationUrl; // "https://<host>/?account/create"
extern const QUrl accountManagementUrl; // "https://<host>/?account/manage"
