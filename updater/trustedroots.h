#pragma once

#include <QSslConfiguration>

// The TLS configuration of every request the update service sends: the system's trusted
// roots plus the extra roots compiled in as ":/assets/security/extra-ca.pem" (absent in
// default and release builds). Peer verification stays on. Built once per process.
QSslConfiguration updaterSslConfiguration();
