#include "signature.h"

#include "signature_core.h"

#include <QCoreApplication>

bool verifyRsaSha256Signature(
    const QByteArray &message, const QByteArray &signature, const QByteArray &key, QString *error)
{
    const SignatureCheck check
        = checkRsaSha256Signature(reinterpret_cast<const unsigned char *>(message.constData()),
            size_t(message.size()), reinterpret_cast<const unsigned char *>(signature.constData()),
            size_t(signature.size()), key.constData(), size_t(key.size()));

    QString text;
    switch (check) {
    case SignatureCheck::Valid:
        return true;
    case SignatureCheck::PemNotRecognised:
        text = QStringLiteral("A chave pública incorporada não é válida.");
        break;
    case SignatureCheck::PemNotDecodable:
        text = QStringLiteral("Não foi possível decodificar a chave pública.");
        break;
    case SignatureCheck::KeyInfoNotRecognised:
        text = QStringLiteral("Formato da chave pública não reconhecido.");
        break;
    case SignatureCheck::KeyNotImportable:
        text = QStringLiteral("Não foi possível importar a chave pública RSA.");
        break;
    case SignatureCheck::SignatureInvalid:
        text = QStringLiteral("A assinatura do manifesto é inválida.");
        break;
    }
    if (error)
        *error = text;
    return false;
}
