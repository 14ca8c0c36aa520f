#pragma once

#include "refusals.h"

#include <QByteArray>
#include <QString>

// Verifies an RSASSA-PKCS1-v1_5 signature with SHA-256 (RFC 8017) over `message`.
//
// `key` is the full PEM text of a SubjectPublicKeyInfo. Returns true only when `signature`
// is valid for the SHA-256 digest of `message` under that key. On false, when `error` is not
// null, it receives the user-facing message of the step that failed. Stateless and
// reentrant: the key is decoded and released within each call.
bool verifyRsaSha256Signature(
    const QByteArray &message, const QByteArray &signature, const QByteArray &key, QString *error);

namespace Protocol {
// The same check with its refusal: one of the key codes or SignatureInvalid, and a detail.
bool verifySignature(const QByteArray &message, const QByteArray &signature, const QByteArray &key,
    EnvelopeRefusal &refusal);
} // namespace Protocol
