#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "platform/net/PinnedKey.h"

struct CurlLink;

// What a server showed as its certificate, read without judging it.
struct ProbedCertificate {
  TlsServer server;
  std::string fingerprint;  // SHA-256 of the certificate, as "AB:CD:…" (95 characters)
  std::string pin;          // the pin of its public key (see IsPublicKeyPin)
  std::string failure;      // why it could not be read, in words for the user; else empty
};

// Reads the certificate a server shows, on the UI thread's event loop like every transfer: a
// TLS handshake and nothing more, so no request, no credentials and no body ever go out. One
// probe at a time.
class CertificateProbe : public QObject {
  Q_OBJECT
 public:
  explicit CertificateProbe(QObject* parent = nullptr);
  // Drops the probe in flight without a word.
  ~CertificateProbe() override;

  // Probes server, dropping the probe in flight without a word. Probed follows later, never
  // from inside this call; through the proxy the environment names, as a download goes.
  void Start(const TlsServer& server);

 signals:
  void Probed(const ProbedCertificate& probed);

 private:
  // Ends the probe with probed, on a later turn of the event loop.
  void Report(ProbedCertificate probed);
  void Finished(int result);
  void Drop();

  CurlLink* link_ = nullptr;
  TlsServer server_;
  bool viaProxy_ = false;
  std::unique_ptr<QObject> later_;  // context of queued reports; replaced to cancel them
};
