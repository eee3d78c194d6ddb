#include "tests/support/SelfSignedTls.h"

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

}  // namespace

QSslConfiguration SelfSignedServerConfiguration() {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(QSslCertificate(QByteArray(kCertificate)));
  configuration.setPrivateKey(QSslKey(QByteArray(kPrivateKey), QSsl::Ec));
  return configuration;
}
