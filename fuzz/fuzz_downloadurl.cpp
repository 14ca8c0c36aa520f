// The download address rules against properties written apart from them: a base URL the
// rules accept is https on the site host, and every file address resolved against it, once a
// server has decoded it and removed its dot segments, still lies below the download prefix
// and is accepted as a file address; whatever they refuse has a detail and a sentence.
//
// The input is the base URL's text in UTF-8, parsed as the manifest reader parses it.

#include "fuzzsupport.h"
#include "manifestrules.h"
#include "protocol.h"
#include "refusals.h"

#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace {

// RFC 3986 remove_dot_segments on a decoded path, as a web server applies it after decoding.
QString withoutDotSegments(const QString &path)
{
    QStringList kept;
    const QStringList segments = path.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        const bool last = i + 1 == segments.size();
        if (segment == QLatin1String("..")) {
            if (kept.size() > 1)
                kept.removeLast();
            if (last)
                kept.append(QString());
        } else if (segment == u'.') {
            if (last)
                kept.append(QString());
        } else {
            kept.append(segment);
        }
    }
    return kept.join(u'/');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QUrl apiUrl = ManifestRules::updaterApiUrl(QStringLiteral("127.0.0.1:48600"));
    // Manifest paths the path rules accept, with the characters that a resolution could
    // misread: a percent sign, dots inside names, a blank and a query mark.
    static const QStringList paths {QStringLiteral("cliente.exe"), QStringLiteral("data/a b.pak"),
        QStringLiteral("%2e%2e/x"), QStringLiteral("..a/b"), QStringLiteral("a?b#c")};

    const QUrl baseUrl(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)),
        QUrl::TolerantMode);
    Protocol::UrlRefusal refusal;
    if (!ManifestRules::checkDownloadBaseUrl(baseUrl, apiUrl, refusal)) {
        if (refusal.detail.isEmpty() || Protocol::launcherMessage(refusal.code).isEmpty())
            propertyViolated("refused without a detail or a message");
        return 0;
    }
    if (baseUrl.scheme() != QLatin1String("https"))
        propertyViolated("accepted without https", baseUrl.toString());
    if (baseUrl.host(QUrl::FullyDecoded).compare(QLatin1String("127.0.0.1"), Qt::CaseInsensitive))
        propertyViolated("accepted on another host", baseUrl.toString());

    for (const QString &path : paths) {
        QUrl relative;
        relative.setPath(path, QUrl::DecodedMode);
        const QUrl address = baseUrl.resolved(relative);
        if (!withoutDotSegments(address.path(QUrl::FullyDecoded))
                 .startsWith(Protocol::downloadPathPrefix))
            propertyViolated("a file address leaves the download prefix", address.toString());
        Protocol::UrlRefusal addressRefusal;
        if (!ManifestRules::checkFileAddress(address, baseUrl, addressRefusal))
            propertyViolated("a file address of an accepted base URL is refused",
                address.toString() + u' ' + addressRefusal.detail);
    }
    return 0;
}
