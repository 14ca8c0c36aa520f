/*
 * Extends Qt's default TLS configuration inside a function-local static, so later calls only copy
 * the result.
 */
#include "trustedroots.h"

#include <QFile>
#include <QSslCertificate>

QSslConfiguration updaterSslConfiguration()
{
    static const QSslConfiguration configuration = [] {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QFile extra(QStringLiteral(":/assets/security/extra-ca.pem"));
        // Without the resource, open() fails and the default configuration is kept unchanged.
        if (extra.open(QIODevice::ReadOnly))
            config.addCaCertificates(QSslCertificate::fromData(extra.readAll(), QSsl::Pem));
        return config;
    }();
    return configuration;
}
