#include "refusals.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {
using namespace Qt::StringLiterals;

// The sentences several codes share.
QString unknownVersionOrKey()
{
    return u"Versão ou chave do manifesto não reconhecida."_s;
}
QString noValidSignature()
{
    return u"O manifesto não contém assinatura válida."_s;
}
QString unsafePath()
{
    return u"O manifesto contém um caminho inseguro."_s;
}
QString launcherFiles()
{
    return u"O manifesto tentou modificar arquivos do launcher."_s;
}
QString unsupportedPolicy()
{
    return u"Política de atualização não suportada."_s;
}
QString invalidFile()
{
    return u"Arquivo inválido no manifesto."_s;
}
} // namespace

namespace Protocol {

QString codeName(EnvelopeCode code)
{
    switch (code) {
    case EnvelopeCode::NotJsonObject:
        return u"envelope.not-json-object"_s;
    case EnvelopeCode::ApiVersion:
        return u"envelope.api-version"_s;
    case EnvelopeCode::SignatureAlgorithm:
        return u"envelope.signature-algorithm"_s;
    case EnvelopeCode::PublicKeyId:
        return u"envelope.public-key-id"_s;
    case EnvelopeCode::PayloadNotBase64:
        return u"envelope.payload-not-base64"_s;
    case EnvelopeCode::SignatureNotBase64:
        return u"envelope.signature-not-base64"_s;
    case EnvelopeCode::KeyNotFound:
        return u"envelope.key-not-found"_s;
    case EnvelopeCode::KeyNotPem:
        return u"envelope.key-not-pem"_s;
    case EnvelopeCode::KeyNotDecodable:
        return u"envelope.key-not-decodable"_s;
    case EnvelopeCode::KeyInfoNotRecognised:
        return u"envelope.key-info-not-recognised"_s;
    case EnvelopeCode::KeyNotImportable:
        return u"envelope.key-not-importable"_s;
    case EnvelopeCode::SignatureInvalid:
        return u"envelope.signature-invalid"_s;
    case EnvelopeCode::PayloadNotJsonObject:
        return u"envelope.payload-not-json-object"_s;
    }
    return QString();
}

QString codeName(VersionAnswerCode code)
{
    switch (code) {
    case VersionAnswerCode::ApiVersion:
        return u"version-answer.api-version"_s;
    case VersionAnswerCode::ResponseType:
        return u"version-answer.response-type"_s;
    case VersionAnswerCode::ClientVersion:
        return u"version-answer.client-version"_s;
    }
    return QString();
}

QString codeName(PathCode code)
{
    switch (code) {
    case PathCode::Empty:
        return u"path.empty"_s;
    case PathCode::Rooted:
        return u"path.rooted"_s;
    case PathCode::NotRelative:
        return u"path.not-relative"_s;
    case PathCode::ControlCharacter:
        return u"path.control-character"_s;
    case PathCode::LoneSurrogate:
        return u"path.lone-surrogate"_s;
    case PathCode::Backslash:
        return u"path.backslash"_s;
    case PathCode::Colon:
        return u"path.colon"_s;
    case PathCode::EmptySegment:
        return u"path.empty-segment"_s;
    case PathCode::DotSegment:
        return u"path.dot-segment"_s;
    case PathCode::DotDotSegment:
        return u"path.dot-dot-segment"_s;
    case PathCode::SegmentTooLong:
        return u"path.segment-too-long"_s;
    case PathCode::FinalDotOrBlank:
        return u"path.final-dot-or-blank"_s;
    case PathCode::DeviceName:
        return u"path.device-name"_s;
    case PathCode::ShortName:
        return u"path.short-name"_s;
    case PathCode::LauncherExecutable:
        return u"path.launcher-executable"_s;
    case PathCode::PluginFolder:
        return u"path.plugin-folder"_s;
    case PathCode::TranslationFolder:
        return u"path.translation-folder"_s;
    case PathCode::StateFile:
        return u"path.state-file"_s;
    case PathCode::BackupFile:
        return u"path.backup-file"_s;
    case PathCode::OutsideClientDirectory:
        return u"path.outside-client-directory"_s;
    }
    return QString();
}

QString codeName(UrlCode code)
{
    switch (code) {
    case UrlCode::Invalid:
        return u"url.invalid"_s;
    case UrlCode::NotHttps:
        return u"url.not-https"_s;
    case UrlCode::OtherHost:
        return u"url.other-host"_s;
    case UrlCode::DotSegment:
        return u"url.dot-segment"_s;
    case UrlCode::OutsidePrefix:
        return u"url.outside-prefix"_s;
    }
    return QString();
}

QString codeName(ManifestCode code)
{
    switch (code) {
    case ManifestCode::ApiVersion:
        return u"manifest.api-version"_s;
    case ManifestCode::ResponseType:
        return u"manifest.response-type"_s;
    case ManifestCode::ClientVersion:
        return u"manifest.client-version"_s;
    case ManifestCode::HashAlgorithm:
        return u"manifest.hash-algorithm"_s;
    case ManifestCode::KeepUnknownFiles:
        return u"manifest.keep-unknown-files"_s;
    case ManifestCode::BaseUrl:
        return u"manifest.base-url"_s;
    case ManifestCode::FileCount:
        return u"manifest.file-count"_s;
    case ManifestCode::EntryNotObject:
        return u"manifest.entry-not-object"_s;
    case ManifestCode::EntryPath:
        return u"manifest.entry-path"_s;
    case ManifestCode::EntrySize:
        return u"manifest.entry-size"_s;
    case ManifestCode::EntryDigest:
        return u"manifest.entry-digest"_s;
    case ManifestCode::EntryDuplicate:
        return u"manifest.entry-duplicate"_s;
    }
    return QString();
}

QString codeName(const ManifestRefusal &refusal)
{
    if (refusal.code == ManifestCode::EntryPath)
        return codeName(refusal.pathCode);
    if (refusal.code == ManifestCode::BaseUrl)
        return codeName(refusal.urlCode);
    return codeName(refusal.code);
}

QString launcherMessage(EnvelopeCode code)
{
    switch (code) {
    case EnvelopeCode::NotJsonObject:
        return u"A API retornou um envelope JSON inválido."_s;
    case EnvelopeCode::ApiVersion:
    case EnvelopeCode::SignatureAlgorithm:
    case EnvelopeCode::PublicKeyId:
        return unknownVersionOrKey();
    case EnvelopeCode::PayloadNotBase64:
    case EnvelopeCode::SignatureNotBase64:
        return noValidSignature();
    case EnvelopeCode::KeyNotFound:
        return u"A chave pública do launcher não foi encontrada."_s;
    case EnvelopeCode::KeyNotPem:
        return u"A chave pública incorporada não é válida."_s;
    case EnvelopeCode::KeyNotDecodable:
        return u"Não foi possível decodificar a chave pública."_s;
    case EnvelopeCode::KeyInfoNotRecognised:
        return u"Formato da chave pública não reconhecido."_s;
    case EnvelopeCode::KeyNotImportable:
        return u"Não foi possível importar a chave pública RSA."_s;
    case EnvelopeCode::SignatureInvalid:
        return u"A assinatura do manifesto é inválida."_s;
    case EnvelopeCode::PayloadNotJsonObject:
        return u"O conteúdo assinado do manifesto é inválido."_s;
    }
    return QString();
}

QString launcherMessage(VersionAnswerCode)
{
    return u"A resposta rápida de versão é inválida."_s;
}

QString launcherMessage(PathCode code)
{
    switch (code) {
    case PathCode::Empty:
    case PathCode::Rooted:
    case PathCode::NotRelative:
    case PathCode::ControlCharacter:
    case PathCode::LoneSurrogate:
    case PathCode::Backslash:
    case PathCode::Colon:
    case PathCode::EmptySegment:
    case PathCode::DotSegment:
    case PathCode::DotDotSegment:
    case PathCode::SegmentTooLong:
    case PathCode::FinalDotOrBlank:
    case PathCode::DeviceName:
    case PathCode::ShortName:
        return unsafePath();
    case PathCode::LauncherExecutable:
    case PathCode::PluginFolder:
    case PathCode::TranslationFolder:
    case PathCode::StateFile:
    case PathCode::BackupFile:
        return launcherFiles();
    case PathCode::OutsideClientDirectory:
        return u"O caminho do manifesto escapa da pasta do cliente."_s;
    }
    return QString();
}

QString launcherMessage(UrlCode)
{
    return u"A URL de download assinada não é permitida."_s;
}

QString launcherMessage(const ManifestRefusal &refusal)
{
    switch (refusal.code) {
    case ManifestCode::ApiVersion:
    case ManifestCode::ResponseType:
    case ManifestCode::ClientVersion:
    case ManifestCode::HashAlgorithm:
    case ManifestCode::KeepUnknownFiles:
        return unsupportedPolicy();
    case ManifestCode::BaseUrl:
        return launcherMessage(refusal.urlCode);
    case ManifestCode::FileCount:
        return u"Quantidade de arquivos no manifesto é inválida."_s;
    case ManifestCode::EntryNotObject:
        return u"Entrada inválida no manifesto."_s;
    case ManifestCode::EntryPath:
        return launcherMessage(refusal.pathCode);
    case ManifestCode::EntrySize:
    case ManifestCode::EntryDigest:
    case ManifestCode::EntryDuplicate:
        return invalidFile();
    }
    return QString();
}

QString fileAddressMessage(const QString &path)
{
    return u"URL de download inválida para %1."_s.arg(path);
}

QString fileDownloadMessage(const QString &path, const QString &errorText)
{
    return u"Falha ao baixar %1: %2"_s.arg(path, errorText);
}

QString fileDigestMessage(const QString &path)
{
    return u"A validação SHA-256 falhou para %1."_s.arg(path);
}

QString httpStatusMessage(int status, const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QString errorText = parseError.error == QJsonParseError::NoError && document.isObject()
        ? document.object().value("error"_L1).toString().trimmed()
        : QString();
    if (errorText.isEmpty())
        return u"A API de atualização respondeu com HTTP %1."_s.arg(status);
    return u"A API de atualização respondeu com HTTP %1: %2"_s.arg(
        QString::number(status), errorText);
}

QString networkErrorMessage(const QString &errorText)
{
    return u"Não foi possível consultar a atualização: %1"_s.arg(errorText);
}

QString noHttpStatusMessage()
{
    return u"A API de atualização retornou uma resposta sem status HTTP válido."_s;
}

QString replySizeMessage()
{
    return u"O manifesto recebido possui tamanho inválido."_s;
}

QString quotedText(const QString &text)
{
    constexpr qsizetype longest = 400;
    constexpr qsizetype shown = 300;
    const bool cut = text.size() > longest;
    const QStringView view = cut ? QStringView(text).first(shown) : QStringView(text);
    QString quoted;
    quoted.reserve(view.size() + 2);
    quoted += u'"';
    for (qsizetype i = 0; i < view.size(); ++i) {
        const char16_t c = view.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < view.size()
            && QChar::isLowSurrogate(view.at(i + 1).unicode());
        if (pair) {
            quoted += view.sliced(i, 2);
            ++i;
        } else if (c < 0x20 || c == 0x7f || QChar::isSurrogate(c)) {
            quoted += u"\\u%1"_s.arg(uint(c), 4, 16, QLatin1Char('0'));
        } else {
            quoted += QChar(c);
        }
    }
    quoted += u'"';
    if (cut)
        quoted += u"... (%1 characters)"_s.arg(text.size());
    return quoted;
}

QString jsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
        return u"missing"_s;
    case QJsonValue::Null:
        return u"null"_s;
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::String:
        return quotedText(value.toString());
    case QJsonValue::Array:
        return u"an array of %1 elements"_s.arg(value.toArray().size());
    case QJsonValue::Object:
        return u"an object"_s;
    }
    return QString();
}

} // namespace Protocol
