#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

// Why a check of the protocol library refused a document. Each kind of document has its own
// code: the signed envelope, the version answer, the manifest (and its entries), one manifest
// path and one download address. A refusal carries its code and an English detail for
// developers and operators (which member, which entry, which rule, with the value found);
// the launcher's Portuguese sentence for the player is a function of the code alone (below),
// so that the update service, whose messages are fixed, and the operators' tools that print
// them read one table. Every function is reentrant.
namespace Protocol {

// The signed envelope, in the order of its checks.
enum class EnvelopeCode {
    NotJsonObject, // the body is no JSON document with an object at its top
    ApiVersion, // "apiVersion" is not the integer 2
    SignatureAlgorithm, // "signatureAlgorithm" is not "RSA-SHA256"
    PublicKeyId, // "publicKeyId" does not name the launcher's key
    PayloadNotBase64, // "signedPayload" missing, no string, not standard base64, or empty
    SignatureNotBase64, // "signature" likewise
    KeyNotFound, // the public key file cannot be opened
    KeyNotPem, // the key text has no PEM armour
    KeyNotDecodable, // the armour's base64 body does not decode
    KeyInfoNotRecognised, // the DER is no SubjectPublicKeyInfo
    KeyNotImportable, // the key info cannot be loaded as an RSA public key
    SignatureInvalid, // the signature does not verify over the payload bytes
    PayloadNotJsonObject, // the signed bytes are no JSON document with an object at its top
};

// The short version answer.
enum class VersionAnswerCode {
    ApiVersion, // "apiVersion" is not the integer 2
    ResponseType, // "responseType" is neither "version" nor empty with an empty "files" array
    ClientVersion, // "clientVersion" does not match the version pattern
};

// One manifest path, in the order of its rules: the form, the launcher's files, containment.
enum class PathCode {
    Empty,
    Rooted, // begins with '/'
    NotRelative, // a drive or another absolute form
    ControlCharacter, // U+0000 to U+001F or U+007F
    LoneSurrogate, // a UTF-16 surrogate without its partner
    Backslash, // '\' where it is no separator
    Colon,
    EmptySegment, // a doubled or final '/'
    DotSegment, // a "." segment
    DotDotSegment, // a ".." segment
    SegmentTooLong, // a segment of more than 255 bytes in UTF-8
    FinalDotOrBlank, // a segment ending with '.' or ' ', which Windows drops
    DeviceName, // a segment Windows opens as a device (CON, NUL, COM1...)
    ShortName, // a first segment of the 8.3 short-name form
    LauncherExecutable, // the launcher's own executable
    PluginFolder, // below the launcher's "plugins/"
    TranslationFolder, // below the launcher's "translations/"
    StateFile, // the launcher's state file
    BackupFile, // a name ending with the launcher's backup suffix
    OutsideClientDirectory, // the absolute form does not lie below the client directory
};

// A download address: the manifest's base URL, or a file's address resolved against it.
enum class UrlCode {
    Invalid, // not a valid URL
    NotHttps, // its scheme is not https
    OtherHost, // its host is not the one it must be on
    DotSegment, // a "." or ".." segment in its path, percent-encoded or not
    OutsidePrefix, // its fully decoded path does not begin with "/update/cliente/"
};

// The manifest, in the order of its checks.
enum class ManifestCode {
    ApiVersion, // the payload's "apiVersion" is not the integer 2
    ResponseType, // "responseType" is neither empty nor "manifest"
    ClientVersion, // "clientVersion" does not match the version pattern
    HashAlgorithm, // "hashAlgorithm" is not "SHA-256"
    KeepUnknownFiles, // "keepUnknownFiles" is not the JSON value true
    BaseUrl, // "baseUrl" breaks a download address rule (urlCode)
    FileCount, // "files" is no array of 1 to 100000 elements
    EntryNotObject, // an element of "files" is no object
    EntryPath, // an entry's path breaks a path rule (pathCode)
    EntrySize, // an entry's size is outside 0 to 20 GiB
    EntryDigest, // an entry's "sha256" is not 64 hexadecimal digits
    EntryDuplicate, // an entry's path text equals that of an earlier entry
};

template <typename Code>
struct Refusal
{
    Code code {};
    QString detail; // English, one line: what was found and which rule it breaks
};

using EnvelopeRefusal = Refusal<EnvelopeCode>;
using VersionAnswerRefusal = Refusal<VersionAnswerCode>;
using PathRefusal = Refusal<PathCode>;
using UrlRefusal = Refusal<UrlCode>;

struct ManifestRefusal : Refusal<ManifestCode>
{
    PathCode pathCode {}; // the path rule, when code is EntryPath
    UrlCode urlCode {}; // the address rule, when code is BaseUrl
    qsizetype entry = -1; // index in "files" of a refused entry; -1 for the manifest itself
};

// A stable name of each code, "<document>.<rule>" ("envelope.signature-invalid",
// "path.launcher-executable"), for operators' output and scripts; empty for a value that is
// no code.
QString codeName(EnvelopeCode code);
QString codeName(VersionAnswerCode code);
QString codeName(PathCode code);
QString codeName(UrlCode code);
QString codeName(ManifestCode code);
// The name of the most precise rule: a path or address rule for an entry's path or the base
// URL, the manifest's own otherwise.
QString codeName(const ManifestRefusal &refusal);

// The launcher's sentence for each code, as the player reads it.
QString launcherMessage(EnvelopeCode code);
QString launcherMessage(VersionAnswerCode code);
QString launcherMessage(PathCode code);
// Every code of the base URL has the one sentence "A URL de download assinada não é
// permitida."; a file's address has fileAddressMessage().
QString launcherMessage(UrlCode code);
// The path rule's sentence for EntryPath, the manifest's own for every other code.
QString launcherMessage(const ManifestRefusal &refusal);

// The launcher's sentences of the file steps, %1 being the file's manifest path as the
// manifest writes it: an address that breaks a rule, a failed transfer (with the network
// library's error text) and a file whose size or SHA-256 differs from the manifest's.
QString fileAddressMessage(const QString &path);
QString fileDownloadMessage(const QString &path, const QString &errorText);
QString fileDigestMessage(const QString &path);

// The launcher's sentences of an updater API reply that brings no document: an HTTP status
// other than 0 and 200 ("A API de atualização respondeu com HTTP %1.", or "... HTTP %1: %2"
// when `body` is a JSON object whose "error" is a string that is not blank, trimmed), a
// network error with the network library's text, no HTTP status at all, and a body that is
// empty or over maxEnvelopeSize.
QString httpStatusMessage(int status, const QByteArray &body);
QString networkErrorMessage(const QString &errorText);
QString noHttpStatusMessage();
QString replySizeMessage();

// `text` in double quotes for a detail: control characters and lone surrogates written as
// \uXXXX, and a text longer than 400 characters cut to its first 300 with a note of its length.
QString quotedText(const QString &text);
// A JSON member's value for a detail: "missing", "null", "true", "false", the number, the
// string as quotedText() gives it, "an array of N elements" or "an object".
QString jsonValueText(const QJsonValue &value);

} // namespace Protocol
