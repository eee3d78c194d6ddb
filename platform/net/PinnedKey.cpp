/*
 * Builds a pin from a DER public key, as a fixed prefix plus the base64 of its SHA-256 hash, and
 * checks whether a text has exactly that form.
 */
#include "platform/net/PinnedKey.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace {

constexpr std::string_view kPinPrefix = "sha256//";
// As padded base64 this is 44 characters, the last one "=".
constexpr qsizetype kSha256Bytes = 32;

QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

bool IsPublicKeyPin(std::string_view text) {
  // Tested before the cut below, because substr throws when the text is shorter than the prefix.
  if (!text.starts_with(kPinPrefix)) return false;
  const QByteArray encoded = Bytes(text.substr(kPinPrefix.size()));
  const auto decoded =
      QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  // Spelled exactly as it encodes: no blanks, no missing padding, no stray bits.
  return decoded && decoded.decoded.size() == kSha256Bytes && decoded.decoded.toBase64() == encoded;
}

std::string PublicKeyPin(std::string_view publicKeyDer) {
  const QByteArray hash = QCryptographicHash::hash(Bytes(publicKeyDer), QCryptographicHash::Sha256);
  return std::string(kPinPrefix) + hash.toBase64().toStdString();
}
