#include "trustedroots.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>

QSslConfiguration updaterSslConfiguration()
{
    static const QSslConfiguration configuration = [] {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QFile extra(QStringLiteral(":/assets/security/extra-ca.pem"));
        if (extra.open(QIODevice::ReadOnly))
            config.addCaCertificates(QSslCertificate::fromData(extra.readAll(), QSsl::Pem));
        return config;
    }();
    return configuration;
}

QNetworkRequest updaterRequest(const QUrl &url, int transferTimeoutMs)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(updaterSslConfiguration());
    request.setHeader(QNetworkRequest::UserAgentHeader,
        QStringLiteral("ZarvenorLauncher/%1").arg(QCoreApplication::applicationVersion()));
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}
