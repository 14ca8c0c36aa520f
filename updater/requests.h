#pragma once

#include <QNetworkRequest>

// A request to `url` with the settings every request of the update service carries: the TLS
// configuration of trustedroots.h, the User-Agent "ZarvenorLauncher/<application version>", no
// redirect to a less safe scheme, and a transfer timeout of `transferTimeoutMs`.
QNetworkRequest updaterRequest(const QUrl &url, int transferTimeoutMs);
