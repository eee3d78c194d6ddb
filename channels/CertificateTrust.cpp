#include <set>
#include <string>

#include "channels/Channels.h"
#include "display/FetchDisplay.h"
#include "platform/net/CertificateProbe.h"
#include "platform/net/DownloadOutcome.h"
#include "state/ViewerWindow.h"

namespace channels {
namespace {

// The servers the user has been asked about in this run, or whose certificate is being read to
// ask: one question per server, never two open at once, none again after No.
std::set<TlsServer> asked;

std::string TrustQuestion(const ProbedCertificate& probed) {
  return "このサーバーの証明書は、システムが信頼する発行元のものではありません。\r\n"
         "自分で証明書を作るカメラではよくあることですが、なりすましの可能性もあります。\r\n\r\n"
         "ホスト: " +
         probed.server.host + "\r\nポート: " + std::to_string(probed.server.port) +
         "\r\nSHA-256 フィンガープリント:\r\n" + probed.fingerprint +
         "\r\n\r\nカメラの設定画面などに表示されるフィンガープリントと同じか確かめてください。\r\n"
         "この証明書を信頼し、このホストとポートでは以後この鍵だけを受け入れますか？";
}

}  // namespace

void CertificateUntrusted(ViewerWindow& window, const DownloadOutcome& outcome) {
  const TlsServer& server = outcome.untrusted;
  if (server.Empty() || outcome.fetch != window.CurrentFetch()) return;
  if (!PinnedKey(server.host, server.port).empty() || !asked.insert(server).second) return;
  window.ProbeCertificate(server.host, server.port);
}

void ForgetTrustQuestions() {
  asked.clear();
}

void CertificateProbed(ViewerWindow& window, const ProbedCertificate& probed) {
  if (!probed.failure.empty()) {
    asked.erase(probed.server);
    return;
  }
  // The refresh timer goes on while the question is open; its failures ask nothing (asked).
  if (!window.AskRiskyWarning(TrustQuestion(probed))) return;
  PinKey(probed.server, probed.pin);
  display::RefreshNow(window);
  SaveChannelChanges(window);
}

}  // namespace channels
