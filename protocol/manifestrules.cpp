#include "manifestrules.h"

#include "clientlayout.h"
#include "protocol.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringView>

#include <algorithm>
#include <optional>

namespace {
// QDir::isRelativePath for a path that no file engine claims (it does not begin with ':'),
// without the QFileInfo that Qt builds for the question.
bool isRelativePathText(QStringView path)
{
    if (path.isEmpty())
        return true;
#ifdef Q_OS_WIN
    return path.at(0) != u'/' && !(path.size() >= 2 && path.at(1) == u':');
#else
    return path.at(0) != u'/';
#endif
}

// An empty, "." or ".." segment: the segments that cleanPath removes or resolves.
bool isEmptyOrDotSegment(QStringView segment)
{
    switch (segment.size()) {
    case 0:
        return true;
    case 1:
        return segment.at(0) == u'.';
    case 2:
        return segment.at(0) == u'.' && segment.at(1) == u'.';
    default:
        return false;
    }
}

// True when `path`, in the internal '/' form, is absolute and has no empty, "." or ".."
// segment: a root ("/", or a drive root such as "C:/" on Windows) alone or followed by plain
// names. No file engine claims such a path (Qt's resources begin with ':'), and QDir takes it
// unchanged as its own absolute path. UNC paths are not plain here.
bool isPlainAbsolutePath(QStringView path)
{
    qsizetype rootLength = 0;
#ifdef Q_OS_WIN
    if (path.size() >= 3 && path.at(1) == u':' && path.at(2) == u'/'
        && ((path.at(0) >= u'a' && path.at(0) <= u'z')
            || (path.at(0) >= u'A' && path.at(0) <= u'Z')))
        rootLength = 3;
#else
    if (!path.isEmpty() && path.at(0) == u'/')
        rootLength = 1;
#endif
    if (rootLength == 0)
        return false;
    if (path.size() == rootLength)
        return true;

    qsizetype segmentStart = rootLength;
    for (qsizetype i = rootLength; i <= path.size(); ++i) {
        if (i < path.size() && path.at(i) != u'/')
            continue;
        if (isEmptyOrDotSegment(path.sliced(segmentStart, i - segmentStart)))
            return false;
        segmentStart = i + 1;
    }
    return true;
}

// The containment rule for a path p that has passed the form rules (relative, clean, neither
// ".." nor beginning with "../", without ':' or '\'): with
//     a = fromNativeSeparators(cleanPath(QDir(clientDirectory).absoluteFilePath(p)))
//     r = clientDirectoryPrefix(clientDirectory)
// p stays inside when a begins with r, compared case-insensitively, and is longer than r (at a
// root such as "/", p "." gives a == r).
//
// This runs once per manifest entry, so the usual client directory, a plain absolute path X
// (see above), is answered from the texts without a QDir: QDir's absolute path is X and
// cleanPath(X) is X, so r is X with one final '/'; a is r + p, which cleanPath leaves as it is
// since p has no dot segment, except for p "." where a is X (or r itself at a root). So p
// stays inside unless it is ".". Any other client directory takes the Qt calls themselves.
bool staysInsideClientDirectory(const QString &clientDirectory, const QString &p)
{
    // The answer for the directory is kept for the next entry: the calls for one manifest
    // all name the same directory, and comparing its text is cheaper than walking it. The
    // starting state is the answer for an empty directory, which is not plain.
    thread_local QString lastDirectory;
    thread_local bool lastDirectoryIsPlain = false;
    if (clientDirectory != lastDirectory) {
        lastDirectoryIsPlain = isPlainAbsolutePath(QDir::fromNativeSeparators(clientDirectory));
        lastDirectory = clientDirectory;
    }
    if (lastDirectoryIsPlain)
        return p != u'.';

    const QString a
        = QDir::fromNativeSeparators(QDir::cleanPath(QDir(clientDirectory).absoluteFilePath(p)));
    const QString r = ManifestRules::clientDirectoryPrefix(clientDirectory);
    return a.size() > r.size() && a.startsWith(r, Qt::CaseInsensitive);
}

// A control character (U+0000 to U+001F, U+007F) or a UTF-16 surrogate without its partner.
// File APIs end a name at U+0000, and no file system stores a lone surrogate as written, so
// such a path names another file than its text says.
//
// Also true for '\\' and ':', which the form rules refuse anywhere in a path. On true `code`
// and `index` receive the rule and the position of the first such character.
bool hasUnsafeCharacter(QStringView path, Protocol::PathCode &code, qsizetype &index)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        if (c < 0x20 || c == 0x7f || c == u'\\' || c == u':') {
            code = c == u'\\' ? Protocol::PathCode::Backslash
                : c == u':'   ? Protocol::PathCode::Colon
                              : Protocol::PathCode::ControlCharacter;
            index = i;
            return true;
        }
        if (QChar::isLowSurrogate(c)
            || (QChar::isHighSurrogate(c)
                && (i + 1 == path.size() || !QChar::isLowSurrogate(path.at(i + 1).unicode())))) {
            code = Protocol::PathCode::LoneSurrogate;
            index = i;
            return true;
        }
        if (QChar::isHighSurrogate(c))
            ++i;
    }
    return false;
}

// `text` equals the upper-case ASCII `name`, ASCII letters compared without regard to case, as
// Windows compares device names (no other letter is folded, so no "ı" or "ſ" stands in).
bool equalsAsciiName(QStringView text, QLatin1String name)
{
    if (text.size() != name.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            c -= u'a' - u'A';
        if (c != char16_t(uchar(name.at(i).toLatin1())))
            return false;
    }
    return true;
}

// The devices that Windows opens for a name in any folder, with any extension and in any
// letter case: the name before the first dot, with the blanks before that dot dropped as
// Windows drops them. COM and LPT take the digits 0 to 9 and the superscripts 1 to 3, which
// Windows reads as digits; CONIN$ and CONOUT$ are the console's.
// `dot` is the index of the segment's first '.', or -1 when it has none.
bool isWindowsDeviceName(QStringView segment, qsizetype dot)
{
    QStringView base = dot < 0 ? segment : segment.first(dot);
    while (base.endsWith(u' '))
        base.chop(1);
    // Every device name has 3, 4, 6 or 7 characters; most segments are answered here.
    if (base.size() < 3 || base.size() > 7 || base.size() == 5)
        return false;
    using namespace Qt::StringLiterals;
    static constexpr QLatin1String devices[]
        = {"CON"_L1, "PRN"_L1, "AUX"_L1, "NUL"_L1, "CONIN$"_L1, "CONOUT$"_L1};
    for (const QLatin1String device : devices) {
        if (equalsAsciiName(base, device))
            return true;
    }
    if (base.size() != 4
        || !(equalsAsciiName(base.first(3), "COM"_L1) || equalsAsciiName(base.first(3), "LPT"_L1)))
        return false;
    const char16_t digit = base.at(3).unicode();
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2'
        || digit == u'\u00b3';
}

// An 8.3 short name such as "ZARVEN~1.EXE": one to six characters, '~', digits, and an
// optional extension of up to three characters. Windows opens such a name as the long name it
// abbreviates, so at the top of the client directory it can reach the launcher's own files.
bool isShortNameForm(QStringView segment)
{
    const qsizetype dot = segment.indexOf(u'.');
    const QStringView base = dot < 0 ? segment : segment.first(dot);
    if (dot >= 0 && (segment.size() - dot - 1 > 3 || segment.indexOf(u'.', dot + 1) >= 0))
        return false;
    const qsizetype tilde = base.lastIndexOf(u'~');
    if (tilde < 1 || tilde > 6 || tilde + 1 == base.size())
        return false;
    for (const QChar c : base.sliced(tilde + 1)) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Most bytes a segment may have in UTF-8: what Linux file systems hold in one name (Windows
// holds 255 UTF-16 units, which a segment within this bound never exceeds).
constexpr qsizetype maxSegmentBytes = 255;

// The length of `segment` in UTF-8: one byte below U+0080, two below U+0800, four for a
// surrogate pair (two per unit) and three for any other unit.
qsizetype utf8Length(QStringView segment)
{
    qsizetype bytes = 0;
    for (const QChar c : segment) {
        const char16_t u = c.unicode();
        bytes += u < 0x80 ? 1 : (u < 0x800 || QChar::isSurrogate(u)) ? 2 : 3;
    }
    return bytes;
}

// The segment rules for a relative path without '\\' or ':', in one pass over its text:
//  - the form QDir::cleanPath leaves unchanged and that does not climb out: no empty, "." or
//    ".." segment (so no final '/'), the path "." alone excepted, which is left to the
//    containment rule. For such a path cleanPath(p) == p, p != ".." and p does not begin with
//    "../" hold exactly when this does: cleanPath drops empty and "." segments and a final
//    '/', resolves "a/.." and keeps only leading ".." segments;
//  - no segment longer than maxSegmentBytes in UTF-8, which no client folder can hold;
//  - segments that Windows reads as another name, refused on every platform so that the rules
//    are the same everywhere (and the publisher's with them): a final dot or blank (Windows
//    drops it, so "a." is "a"), a device name, and a short name at the top. A segment of dots
//    alone ("...") is a name of its own to Windows and stays legal.
// True when the path breaks one of them; `code` then receives the rule, and `segment` the
// first segment that breaks it.
bool hasUnsafeSegment(QStringView path, Protocol::PathCode &code, QStringView &segment)
{
    using Protocol::PathCode;
    if (path.size() == 1 && path.at(0) == u'.')
        return false;
    const char16_t *const text = path.utf16();
    const qsizetype size = path.size();
    qsizetype start = 0;
    for (;;) {
        // One segment: where it ends, its first dot, whether it is dots alone, whether it has
        // a '~' (no short name without one).
        qsizetype end = start;
        qsizetype firstDot = -1;
        bool dotsAlone = true;
        bool tilde = false;
        for (; end < size && text[end] != u'/'; ++end) {
            const char16_t c = text[end];
            if (c == u'.') {
                if (firstDot < 0)
                    firstDot = end - start;
            } else {
                dotsAlone = false;
                tilde |= c == u'~';
            }
        }
        segment = QStringView(text + start, end - start);
        if (isEmptyOrDotSegment(segment)) {
            code = segment.isEmpty()  ? PathCode::EmptySegment
                : segment.size() == 1 ? PathCode::DotSegment
                                      : PathCode::DotDotSegment;
            return true;
        }
        // Three bytes at most per UTF-16 unit: most segments are answered by their length.
        if (segment.size() * 3 > maxSegmentBytes && utf8Length(segment) > maxSegmentBytes) {
            code = PathCode::SegmentTooLong;
            return true;
        }
        const char16_t last = text[end - 1];
        if ((last == u'.' && !dotsAlone) || last == u' ') {
            code = PathCode::FinalDotOrBlank;
            return true;
        }
        if (isWindowsDeviceName(segment, firstDot)) {
            code = PathCode::DeviceName;
            return true;
        }
        if (start == 0 && tilde && isShortNameForm(segment)) {
            code = PathCode::ShortName;
            return true;
        }
        if (end == size)
            return false;
        start = end + 1;
    }
}

// The launcher's executables in lower case, as a lower-cased path is compared: the Windows one
// that every platform refuses, and the one of the platform it runs on besides it.
const QString lowerExecutable = Protocol::ClientLayout::launcherExecutable.toString().toLower();
#ifdef Q_OS_WIN
const QString nativeExecutable;
#else
const QString nativeExecutable
    = Protocol::ClientLayout::linuxLauncherExecutable.toString().toLower();
#endif

// Which of the launcher's own names `l` equals, begins or ends with (all lower-case ASCII), or
// nothing.
std::optional<Protocol::PathCode> launcherFileNamed(QStringView l, Qt::CaseSensitivity cs)
{
    using namespace Qt::StringLiterals;
    using Protocol::PathCode;
    using namespace Protocol::ClientLayout;
    // Equal texts have equal lengths in either comparison (ASCII names against an ASCII or
    // lower-cased path), so the length answers most paths without a call.
    // The first or last character answers most of the rest: compared without regard to case
    // (an ASCII path) a 'p' or 't' matches only itself in either case; a lower-cased path is
    // compared as it is.
    const auto is = [cs](QChar c, char16_t lower) {
        return c.unicode() == lower
            || (cs == Qt::CaseInsensitive && c.unicode() == lower - (u'a' - u'A'));
    };
    const auto equals
        = [&](auto name) { return l.size() == name.size() && l.compare(name, cs) == 0; };
    if (equals(QStringView(lowerExecutable))
        || (!nativeExecutable.isEmpty() && equals(QStringView(nativeExecutable))))
        return PathCode::LauncherExecutable;
    if (l.isEmpty())
        return std::nullopt;
    if (is(l.front(), launcherPluginFolder.front().unicode())
        && l.startsWith(launcherPluginFolder, cs))
        return PathCode::PluginFolder;
    if (is(l.front(), launcherTranslationFolder.front().unicode())
        && l.startsWith(launcherTranslationFolder, cs))
        return PathCode::TranslationFolder;
    if (equals(stateFileName))
        return PathCode::StateFile;
    if (is(l.back(), backupSuffix.back().unicode()) && l.endsWith(backupSuffix, cs))
        return PathCode::BackupFile;
    return std::nullopt;
}

// The English detail of a path refused by the form or launcher-file rules, without the path
// itself, which the caller names: "it holds ':' at index 4 ...".
QString pathDetail(
    const QString &path, Protocol::PathCode code, QStringView segment, qsizetype index)
{
    using Protocol::PathCode;
    const QString quotedSegment = Protocol::quotedText(segment.toString());
    const auto character = [&] {
        return QStringLiteral("U+%1 at index %2")
            .arg(uint(path.at(index).unicode()), 4, 16, QLatin1Char('0'))
            .arg(index);
    };
    switch (code) {
    case PathCode::Empty:
        return QStringLiteral("the path is empty");
    case PathCode::Rooted:
        return QStringLiteral("it begins with '/'; manifest paths are relative");
    case PathCode::NotRelative:
        return QStringLiteral("it is absolute; manifest paths are relative");
    case PathCode::ControlCharacter:
        return QStringLiteral("it holds the control character %1").arg(character());
    case PathCode::LoneSurrogate:
        return QStringLiteral("it holds the lone UTF-16 surrogate %1, which no file system "
                              "stores as written")
            .arg(character());
    case PathCode::Backslash:
        return QStringLiteral("it holds '\\' at index %1; manifest paths separate folders with "
                              "'/'")
            .arg(index);
    case PathCode::Colon:
        return QStringLiteral("it holds ':' at index %1 (a drive or a data stream on Windows)")
            .arg(index);
    case PathCode::EmptySegment:
        return QStringLiteral("it has an empty segment (a doubled or final '/')");
    case PathCode::DotSegment:
        return QStringLiteral("it has a \".\" segment; manifest paths are clean");
    case PathCode::DotDotSegment:
        return QStringLiteral("it has a \"..\" segment, which climbs out of its folder");
    case PathCode::SegmentTooLong:
        return QStringLiteral("its segment %1 has %2 bytes in UTF-8, more than the %3 of a file "
                              "name")
            .arg(quotedSegment, QString::number(utf8Length(segment)),
                QString::number(maxSegmentBytes));
    case PathCode::FinalDotOrBlank:
        return QStringLiteral("its segment %1 ends with a dot or blank, which Windows drops, so "
                              "it names another file")
            .arg(quotedSegment);
    case PathCode::DeviceName:
        return QStringLiteral("its segment %1 is a name that Windows opens as a device")
            .arg(quotedSegment);
    case PathCode::ShortName:
        return QStringLiteral("its first segment %1 has the form of an 8.3 short name, which "
                              "Windows may open as one of the launcher's files")
            .arg(quotedSegment);
    case PathCode::LauncherExecutable:
        return QStringLiteral("it names the launcher's executable");
    case PathCode::PluginFolder:
        return QStringLiteral("it lies in the launcher's plug-in folder \"%1\"")
            .arg(Protocol::ClientLayout::launcherPluginFolder);
    case PathCode::TranslationFolder:
        return QStringLiteral("it lies in the launcher's translation folder \"%1\"")
            .arg(Protocol::ClientLayout::launcherTranslationFolder);
    case PathCode::StateFile:
        return QStringLiteral("it names the launcher's state file");
    case PathCode::BackupFile:
        return QStringLiteral("it ends with \"%1\", the suffix of the launcher's backup files")
            .arg(Protocol::ClientLayout::backupSuffix);
    case PathCode::OutsideClientDirectory:
        break;
    }
    return QString();
}

// The download address rules for `url`, which must lie on the host of `hostUrl`; `hostName`
// says what that host is in a detail.
bool checkDownloadUrl(
    const QUrl &url, const QUrl &hostUrl, const QString &hostName, Protocol::UrlRefusal &refusal)
{
    using Protocol::UrlCode;
    const QString shown = Protocol::quotedText(url.toString());
    if (!url.isValid()) {
        refusal = {UrlCode::Invalid,
            QStringLiteral("%1 is not a valid URL (%2)").arg(shown, url.errorString())};
        return false;
    }
    if (url.scheme() != QLatin1String("https")) {
        refusal = {UrlCode::NotHttps,
            QStringLiteral("%1 has the scheme %2, not https")
                .arg(shown, Protocol::quotedText(url.scheme()))};
        return false;
    }
    const QString host = url.host(QUrl::FullyDecoded);
    const QString expectedHost = hostUrl.host(QUrl::FullyDecoded);
    if (host.compare(expectedHost, Qt::CaseInsensitive) != 0) {
        refusal = {UrlCode::OtherHost,
            QStringLiteral("%1 is on the host %2, not on %3 %4")
                .arg(shown, Protocol::quotedText(host), hostName,
                    Protocol::quotedText(expectedHost))};
        return false;
    }
    // Servers resolve dot segments after decoding, so a path that begins with the prefix may
    // still reach anything on the host: none may be there, percent-encoded ("%2e") or not.
    const QString path = url.path(QUrl::FullyDecoded);
    for (const QStringView segment : QStringView(path).split(u'/')) {
        if (segment == u'.' || segment == QLatin1String("..")) {
            refusal = {UrlCode::DotSegment,
                QStringLiteral("%1 has the path %2, with a \"%3\" segment once decoded, which "
                               "servers resolve")
                    .arg(shown, Protocol::quotedText(path), segment.toString())};
            return false;
        }
    }
    if (!path.startsWith(Protocol::downloadPathPrefix)) {
        refusal = {UrlCode::OutsidePrefix,
            QStringLiteral("%1 has the path %2, which does not begin with \"%3\"")
                .arg(shown, Protocol::quotedText(path), Protocol::downloadPathPrefix)};
        return false;
    }
    return true;
}
} // namespace

namespace ManifestRules {

QString versionPattern()
{
    return Protocol::ClientLayout::versionPattern;
}

// Compiled once per process. anchoredPattern: '$' alone also matches before a final line
// break, which would let "1.4.0\n" pass as a version and 64 digits plus "\n" as a digest.
bool isValidClientVersion(const QString &version)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(versionPattern()));
    return pattern.match(version).hasMatch();
}

QUrl updaterApiUrl(const QString &siteHost)
{
    return QUrl(
        QStringLiteral("https://%1%2").arg(siteHost, Protocol::apiPath), QUrl::TolerantMode);
}

QString clientDirectoryPrefix(const QString &clientDirectory)
{
    // cleanPath keeps the separator of a root ("/", "C:/") and drops every other final one.
    QString prefix = QDir::fromNativeSeparators(QDir::cleanPath(clientDirectory));
    if (!prefix.endsWith(u'/'))
        prefix += u'/';
    return prefix;
}

bool checkManifestPath(
    const QString &path, const QString &clientDirectory, Protocol::PathRefusal &refusal)
{
    using Protocol::PathCode;
    const QString p = QDir::fromNativeSeparators(path);

    PathCode code {};
    qsizetype index = -1;
    QStringView segment;
    if (p.isEmpty() || p.startsWith(u'/') || !isRelativePathText(p)
        || hasUnsafeCharacter(p, code, index) || hasUnsafeSegment(p, code, segment)) {
        if (p.isEmpty())
            code = PathCode::Empty;
        else if (p.startsWith(u'/'))
            code = PathCode::Rooted;
        else if (!isRelativePathText(p))
            code = PathCode::NotRelative;
        refusal = {code, pathDetail(p, code, segment, index)};
        return false;
    }

    // The launcher's executable, folders, state file and backups ("<name>.launcher-backup"
    // beside the file it keeps); Windows compares names without regard to case. The names are
    // compared with the path lower-cased; an ASCII path is compared as it is, without regard to
    // case, which for ASCII text is the same and needs no lower-cased copy.
    const bool ascii
        = std::all_of(p.cbegin(), p.cend(), [](QChar c) { return c.unicode() < 0x80; });
    const std::optional<PathCode> launcherFile = ascii
        ? launcherFileNamed(p, Qt::CaseInsensitive)
        : launcherFileNamed(p.toLower(), Qt::CaseSensitive);
    if (launcherFile) {
        refusal = {*launcherFile, pathDetail(p, *launcherFile, segment, index)};
        return false;
    }

    if (!staysInsideClientDirectory(clientDirectory, p)) {
        refusal = {PathCode::OutsideClientDirectory,
            QStringLiteral("it does not lie below the client directory %1")
                .arg(Protocol::quotedText(clientDirectory))};
        return false;
    }
    return true;
}

bool checkDownloadBaseUrl(
    const QUrl &baseUrl, const QUrl &updaterApiUrl, Protocol::UrlRefusal &refusal)
{
    if (!checkDownloadUrl(baseUrl, updaterApiUrl, QStringLiteral("the site host"), refusal))
        return false;
    // A file's address keeps the base URL's path up to its last '/' as it is written, and a
    // server decodes what follows: "/update/cliente%2Fx" decodes below the prefix, but its
    // files resolve to "/update/<file>". The folder they resolve into must lie below it too.
    const QString encodedPath = baseUrl.path(QUrl::FullyEncoded);
    const QString folder
        = QUrl::fromPercentEncoding(encodedPath.left(encodedPath.lastIndexOf(u'/') + 1).toLatin1());
    if (!folder.startsWith(Protocol::downloadPathPrefix)) {
        refusal = {Protocol::UrlCode::OutsidePrefix,
            QStringLiteral("%1 gives its files the folder %2 (its path up to the last '/'), "
                           "which does not begin with \"%3\"")
                .arg(Protocol::quotedText(baseUrl.toString()), Protocol::quotedText(folder),
                    Protocol::downloadPathPrefix)};
        return false;
    }
    return true;
}

bool checkFileAddress(const QUrl &address, const QUrl &baseUrl, Protocol::UrlRefusal &refusal)
{
    return checkDownloadUrl(address, baseUrl, QStringLiteral("the base URL's host"), refusal);
}

} // namespace ManifestRules
