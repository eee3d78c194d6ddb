/*
 * Opens a TLS connection to a server only to learn which certificate it shows, and turns that into
 * a fingerprint and a public key pin. Start sets up a link of the shared CurlLoop and runs it; the
 * loop later calls Finished, which reads the certificate from the handle, releases the link and
 * passes the outcome to Report. Report queues the signal with later_ as its context, so Drop can
 * cancel both a running transfer and a result that is waiting for delivery.
 */
#include "platform/net/CertificateProbe.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QMetaObject>
#include <array>
#include <cstdio>
#include <utility>

#include "platform/Limits.h"
#include "platform/net/CurlLoop.h"
#include "platform/net/ProxyEnvironment.h"
#include "platform/net/TransferFailure.h"

namespace {

const char* const kNoCertificate = "証明書を読み取れません";

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// The server's own certificate (the first of the chain) from curl's report of it, or null.
Certificate LeafCertificate(CURL* easy) {
  // The list belongs to the easy handle, so it must be read before the link is released. It is
  // filled only because Start sets CURLOPT_CERTINFO.
  curl_certinfo* chain = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &chain) != CURLE_OK || !chain ||
      chain->num_of_certs < 1) {
    return {nullptr, &X509_free};
  }
  constexpr std::string_view kPemField = "Cert:";
  for (const curl_slist* field = chain->certinfo[0]; field; field = field->next) {
    const std::string_view text = field->data;
    if (!text.starts_with(kPemField)) continue;
    const std::string_view pem = text.substr(kPemField.size());
    // The BIO reads the PEM text in place, without a copy; the X509 parsed from it is an object of
    // its own and outlives both.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) break;
    return {PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free};
  }
  return {nullptr, &X509_free};
}

// The certificate's SHA-256 fingerprint as hexadecimal pairs joined by colons.
std::string Fingerprint(X509* certificate) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (!X509_digest(certificate, EVP_sha256(), digest.data(), &length)) return {};
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // Room for a colon, two digits and the closing NUL. Digest bytes 0A FF give "0A" and then
    // ":FF", so "0A:FF".
    char pair[4];
    std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
    text += pair;
  }
  return text;
}

// The pin of the certificate's public key, or empty.
std::string PinOf(X509* certificate) {
  // With a null pointer passed in, OpenSSL allocates the DER buffer itself, hence the OPENSSL_free
  // once the pin is made.
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  if (length <= 0) return {};
  const std::string pin =
      PublicKeyPin(std::string_view(reinterpret_cast<const char*>(der), std::size_t(length)));
  OPENSSL_free(der);
  return pin;
}

}  // namespace

CertificateProbe::CertificateProbe(QObject* parent)
    : QObject(parent), later_(std::make_unique<QObject>()) {}

CertificateProbe::~CertificateProbe() {
  Drop();
}

void CertificateProbe::Drop() {
  // Comes before the check of link_: after Finished the link is gone, but its report may still be
  // queued, and destroying the context object discards it.
  later_ = std::make_unique<QObject>();
  if (!link_) return;
  // Without a loop the application is shutting down and the loop's destructor has already freed
  // the link, so the pointer is only cleared.
  if (CurlLoop* loop = CurlLoop::Instance()) loop->Release(link_);
  link_ = nullptr;
}

void CertificateProbe::Start(const TlsServer& server) {
  Drop();
  server_ = server;
  CurlLoop* loop = CurlLoop::Instance();
  if (!loop || server.Empty()) {
    Report({server, {}, {}, kNoCertificate});
    return;
  }
  link_ = loop->NewLink();
  link_->owner = this;
  link_->done = [this](CURLcode result) { Finished(result); };
  CURL* easy = link_->easy;
  const std::string url = "https://" + server.host + ":" + std::to_string(server.port) + "/";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  // The handshake alone: curl sends no request on a connection it only opens.
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
  // The certificate is read to be shown to the user, not trusted: nothing goes over this
  // connection, and it is never kept for another transfer, nor is its session.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits::kCertificateRead.count()));
  // Unlike the strings, which curl copies, this buffer is written to during the transfer; it lives
  // in the link and so lasts as long as the handle.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, link_->errors);
  const std::string proxy = ProxyFromEnvironment("https");
  const std::string noProxy = NoProxyFromEnvironment();
  // An empty string, unlike a null pointer, tells curl to use no proxy and not to look at the
  // environment itself.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.empty() ? nullptr : noProxy.c_str());
  viaProxy_ = !proxy.empty();
  loop->Run(link_);
}

void CertificateProbe::Finished(int code) {
  const auto result = static_cast<CURLcode>(code);
  ProbedCertificate probed{server_, {}, {}, {}};
  if (result != CURLE_OK) {
    probed.failure = TransferFailure(result, link_->errors, viaProxy_);
  } else if (const Certificate certificate = LeafCertificate(link_->easy)) {
    probed.fingerprint = Fingerprint(certificate.get());
    probed.pin = PinOf(certificate.get());
  }
  // A certificate counts as read only with both values: a fingerprint without a pin is reported as
  // a failure too.
  if (probed.failure.empty() && (probed.fingerprint.empty() || probed.pin.empty())) {
    probed.failure = kNoCertificate;
  }
  // The connection goes with its handle.
  CurlLoop::Instance()->Release(std::exchange(link_, nullptr));
  Report(std::move(probed));
}

void CertificateProbe::Report(ProbedCertificate probed) {
  QMetaObject::invokeMethod(
      later_.get(), [this, probed = std::move(probed)] { emit Probed(probed); },
      Qt::QueuedConnection);
}
