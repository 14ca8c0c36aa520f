// The manifest path rules against properties written apart from them: whatever path the rules
// accept stays inside the client directory once joined to it and cleaned, and holds nothing
// that names another file than its text says; whatever they refuse has a detail and a sentence.
//
// The first input byte picks how the rest becomes a path: as UTF-8, or as raw UTF-16 code
// units, which reach lone surrogates and U+0000 that no UTF-8 decoding yields.

#include "fuzzsupport.h"
#include "manifestrules.h"
#include "refusals.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

QString pathFromInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QString();
    const char *text = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    if (data[0] & 1) {
        QString units(length / 2, Qt::Uninitialized);
        std::memcpy(units.data(), text, size_t(units.size()) * sizeof(QChar));
        return units;
    }
    return QString::fromUtf8(text, length);
}

// What no accepted path may hold, each judged on its own terms.
const char *violation(const QString &path, const QString &clientDirectory)
{
    const QString inside
        = clientDirectory.endsWith(u'/') ? clientDirectory : clientDirectory + u'/';
    const QString joined = QDir::cleanPath(inside + path);
    if (!joined.startsWith(inside) || joined.size() <= inside.size())
        return "leaves the client directory";

    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return "holds a control character";
        if (c == u'\\')
            return "holds a backslash";
        if (c == u':')
            return "holds a colon";
        if (c.isLowSurrogate()
            || (c.isHighSurrogate() && !(i + 1 < path.size() && path.at(i + 1).isLowSurrogate())))
            return "holds a lone surrogate";
        if (c.isHighSurrogate())
            ++i;
    }

    static const QRegularExpression device(
        QStringLiteral(
            "^(con|prn|aux|nul|com[0-9\\x{b9}\\x{b2}\\x{b3}]|lpt[0-9\\x{b9}\\x{b2}\\x{b3}]"
            "|conin\\$|conout\\$) *(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression shortName(QStringLiteral("^[^.]{1,6}~[0-9]+(\\.[^.]{0,3})?$"),
        QRegularExpression::DotMatchesEverythingOption);

    const QStringList segments = path.split(u'/');
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == u'.' || segment == QLatin1String(".."))
            return "has an empty, \".\" or \"..\" segment";
        if (segment.toUtf8().size() > 255)
            return "has a segment over 255 bytes in UTF-8";
        // "..." and longer runs of dots alone are names of their own on Windows too.
        const bool dotsAlone = segment.count(u'.') == segment.size();
        if ((segment.endsWith(u'.') && !dotsAlone) || segment.endsWith(u' '))
            return "has a segment with a final dot or blank";
        if (device.match(segment).hasMatch())
            return "has a device name";
    }
    if (shortName.match(segments.first()).hasMatch())
        return "begins with a short name";
    if (segments.last().endsWith(QLatin1String(".launcher-backup"), Qt::CaseInsensitive))
        return "names a backup file";
    if (path.compare(QLatin1String(".zarvenor-launcher-state.json"), Qt::CaseInsensitive) == 0)
        return "names the state file";
    if (path.compare(QLatin1String("zarvenorlauncher.exe"), Qt::CaseInsensitive) == 0
        || path.compare(QLatin1String("zarvenorlauncher"), Qt::CaseInsensitive) == 0)
        return "names the launcher's executable";
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Only compared with, never touched: the rules do string work alone. The root of the file
    // system is a client directory too (a game folder on a drive of its own).
    static const QString clientDirectories[] = {QStringLiteral("/srv/zarvenor/client"),
        QStringLiteral("/srv/Jogos/Zarvenor 1.4 ção"), QStringLiteral("/")};
    const QString path = pathFromInput(data, size);

    for (const QString &clientDirectory : clientDirectories) {
        Protocol::PathRefusal refusal;
        if (!ManifestRules::checkManifestPath(path, clientDirectory, refusal)) {
            if (refusal.detail.isEmpty() || Protocol::launcherMessage(refusal.code).isEmpty())
                propertyViolated("refused without a detail or a message");
            continue;
        }
        if (const char *what = violation(path, clientDirectory))
            propertyViolated(what, path);
    }
    return 0;
}
