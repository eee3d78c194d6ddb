#include "tests/support/SelfSignedTls.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslKey>

namespace {

const char kCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBkTCCATagAwIBAgIUZBUWdNvLKjlNPC/F82jtNC1qquowCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNzIxMDIxMFoYDzIxMjYxMTIz
MjEwMjEwWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAQF3lhp7+1DwfkwoF6r8i35qWvdk+6MQvxIlyeo965rOPx4ub36HQ5k
zqvXHsM/GKQv1DkUnBwO/pokPHHEda7to2QwYjAdBgNVHQ4EFgQUdIzLPzPvfuMJ
gvkx7IjL7+rJc/IwHwYDVR0jBBgwFoAUdIzLPzPvfuMJgvkx7IjL7+rJc/IwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0kAMEYC
IQCIe38i5mw6xB8pWEtISgQFw1pjsEOnUY08/49qoaVkmgIhAIEpDMFH9MLziZCH
ZjVT/39Qrl37DxkpUPOZDfXlRMoU
-----END CERTIFICATE-----
)";
const char kPrivateKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQggncyft5Ih39pqBey
4ssikB5w5Y+Ug5c8rsbAx9s019ehRANCAAQF3lhp7+1DwfkwoF6r8i35qWvdk+6M
QvxIlyeo965rOPx4ub36HQ5kzqvXHsM/GKQv1DkUnBwO/pokPHHEda7t
-----END PRIVATE KEY-----
)";

// Another key for the same address: the camera that was swapped, or the one in the middle.
const char kOtherCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBkTCCATagAwIBAgIUDjRAyLq1y8NL07C+DWWqA8llhwIwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxODA5NDE1MVoYDzIxMjYxMTI0
MDk0MTUxWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAQ9YL76999SpZAvZVoE17RNrX/7HZDu6tnsvieP1AXjY0hajZXkWAKK
S2SK0VlRhcUKto3+J1AvT8FGfY4yJy9qo2QwYjAdBgNVHQ4EFgQUwmAzZQndjmU7
0FjrsPn/uQvNAbowHwYDVR0jBBgwFoAUwmAzZQndjmU70FjrsPn/uQvNAbowDwYD
VR0RBAgwBocEfwAAATAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0kAMEYC
IQCsUeI+G5Zc4OZav6WZT0UurDyqb9PAJnFnx30Uik9nggIhALEIu6+cRQhxu5gj
ptOldSnfg1qaNGdgn1xrsaY335lw
-----END CERTIFICATE-----
)";
const char kOtherPrivateKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg8rJ69VJMONXp4hnT
/GK1TI5gRCHGfbUZwkrYeMEYOCWhRANCAAQ9YL76999SpZAvZVoE17RNrX/7HZDu
6tnsvieP1AXjY0hajZXkWAKKS2SK0VlRhcUKto3+J1AvT8FGfY4yJy9q
-----END PRIVATE KEY-----
)";

const char* CertificateOf(SelfSignedKey key) {
  return key == SelfSignedKey::kFirst ? kCertificate : kOtherCertificate;
}

}  // namespace

QByteArray SelfSignedCertificatePem(SelfSignedKey key) {
  return QByteArray(CertificateOf(key));
}

QByteArray SelfSignedPrivateKeyPem(SelfSignedKey key) {
  return QByteArray(key == SelfSignedKey::kFirst ? kPrivateKey : kOtherPrivateKey);
}

QSslConfiguration SelfSignedServerConfiguration(SelfSignedKey key) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(QSslCertificate(QByteArray(CertificateOf(key))));
  configuration.setPrivateKey(
      QSslKey(QByteArray(key == SelfSignedKey::kFirst ? kPrivateKey : kOtherPrivateKey), QSsl::Ec));
  return configuration;
}

std::string SelfSignedPin(SelfSignedKey key) {
  const QByteArray publicKey = QSslCertificate(QByteArray(CertificateOf(key))).publicKey().toDer();
  return "sha256//" +
         QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).toBase64().toStdString();
}
