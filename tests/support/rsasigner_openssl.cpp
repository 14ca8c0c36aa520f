#include "rsasigner.h"

#include "signer.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>

namespace {

// The signer of a PEM text, loaded once per text: OpenSSL 3 decodes a private key far more
// slowly than it signs, and the fuzz targets sign every input. Keyed by the text itself, so a
// key file that changes is decoded afresh. RsaSigner::sign is safe on several threads at once;
// the lock guards the cache alone. Null, with the reason in `error`, for a text that is no
// usable key (not cached: a refusal is cheap).
std::shared_ptr<const RsaSigner> signerForPem(
    const char *pem, std::size_t pemSize, std::string &error)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const RsaSigner>> signers;
    const std::lock_guard<std::mutex> lock(mutex);
    std::string text(pem, pemSize);
    const auto known = signers.find(text);
    if (known != signers.end())
        return known->second;
    auto signer = std::make_shared<RsaSigner>();
    QString reason;
    if (!signer->load(QByteArray(pem, qsizetype(pemSize)), QByteArray(), reason)) {
        error = reason.toStdString();
        return nullptr;
    }
    signers.emplace(std::move(text), signer);
    return signer;
}

} // namespace

bool signRsaSha256(const unsigned char *message, std::size_t messageSize, const char *pem,
    std::size_t pemSize, std::string &signature, std::string &error)
{
    signature.clear();
    const std::shared_ptr<const RsaSigner> signer = signerForPem(pem, pemSize, error);
    if (!signer)
        return false;
    QString reason;
    const QByteArray bytes = signer->sign(
        QByteArray::fromRawData(reinterpret_cast<const char *>(message), qsizetype(messageSize)),
        reason);
    if (bytes.isEmpty()) {
        error = reason.toStdString();
        return false;
    }
    signature.assign(bytes.constData(), std::size_t(bytes.size()));
    return true;
}
