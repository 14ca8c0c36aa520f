#pragma once

#include <QNetworkRequest>
#include <QSslConfiguration>

// The TLS configuration of every request the update service sends: the system's trusted
// roots plus the extra roots compiled in as ":/assets/security/extra-ca.pem" (absent in
// default and release builds). Peer verification stays on. Built once per process.
QSslConfiguration updaterSslConfiguration();

// A request to `url` with the settings every request of the update service carries: the TLS
// configuration above, the User-Agent "ZarvenorLauncher/<application version>", no redirect
// to a less safe scheme, and a transfer timeout of `transferTimeoutMs`.
QNetworkRequest updaterRequest(const QUrl &url, int transferTimeoutMs);
