/*
 * Puts the shared TLS, identity, redirect and timeout settings on a fresh request, returned by
 * value.
 */
#include "requests.h"

#include "trustedroots.h"

#include <QCoreApplication>

QNetworkRequest updaterRequest(const QUrl &url, int transferTimeoutMs)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(updaterSslConfiguration());
    request.setHeader(QNetworkRequest::UserAgentHeader,
        QStringLiteral("ZarvenorLauncher/%1").arg(QCoreApplication::applicationVersion()));
    // A redirect from https to http fails the request; http to https is followed.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Limits time without progress, not total duration; zero disables it.
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}
