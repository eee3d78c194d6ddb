#pragma once

#include <QSslConfiguration>
#include <string>

// Two self-signed certificates for 127.0.0.1 that no system trusts, with different keys.
enum class SelfSignedKey { kFirst, kOther };

// A server configuration with the certificate of key, for tests that a download refuses it
// unless its key is pinned.
QSslConfiguration SelfSignedServerConfiguration(SelfSignedKey key = SelfSignedKey::kFirst);

// key's certificate and private key in PEM form, for a server that reads them from files.
QByteArray SelfSignedCertificatePem(SelfSignedKey key);
QByteArray SelfSignedPrivateKeyPem(SelfSignedKey key);

// The pin of key's public key: "sha256//" and the base64 of the SHA-256 of its DER form.
std::string SelfSignedPin(SelfSignedKey key = SelfSignedKey::kFirst);
