/*
 * Joins page suffixes to one https root that already ends in a slash, so a suffix starts without
 * one.
 */
#include "siteurls.h"

#include "buildconfig.h"

namespace {
QUrl sitePage(const char *suffix)
{
    return QUrl(QStringLiteral("https://%1/").arg(BuildConfig::siteHost()) + QLatin1String(suffix),
        QUrl::TolerantMode);
}
} // namespace

const QUrl siteRootUrl = sitePage("");
const QUrl accountCreationUrl = sitePage("?account/create");
const QUrl accountManagementUrl = sitePage("?account/manage");
