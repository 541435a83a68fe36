#pragma once

#include "mandate/MandateError.h"

#include <QByteArray>
#include <QString>

#include <expected>

namespace orvane {

// ECDSA P-256 over SHA-256 of `payload`: `signature` must be standard base64 of a DER
// ECDSA-Sig-Value and `publicKey` a 65-byte uncompressed X9.63 point on the curve. Every failure
// is invalidSignature.
std::expected<void, MandateError> verifyMandateSignature(const QByteArray& payload, const QString& signature,
                                                         const QByteArray& publicKey);

} // namespace orvane
