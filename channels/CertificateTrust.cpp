/*
 * Asks the user whether to accept a server certificate the system does not trust, in two steps. A
 * failed fetch starts a probe of the server, and the probe's result, handed to a later call, opens
 * the question. The trustAsked set links the two: a server enters it before the probe and leaves
 * it again if the probe fails.
 */
#include <string>

#include "channels/Channels.h"
#include "display/FetchDisplay.h"
#include "platform/feed/Feed.h"
#include "platform/net/CertificateProbe.h"
#include "state/ViewerWindow.h"

namespace channels {
namespace {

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

void CertificateUntrusted(Viewer v, const FeedEnd& end) {
  const TlsServer& server = end.untrusted;
  if (server.Empty()) return;
  // The insert runs only for a server without a pin, and both tests and records: its second member
  // is false for a server already in the set, so repeated failures start one probe.
  if (!PinnedKey(v.program, server.host, server.port).empty() ||
      !v.program.settings.trustAsked.insert(server).second) {
    return;
  }
  v.feed.ProbeCertificate(server);
}

void CertificateProbed(Viewer v, const ProbedCertificate& probed) {
  if (!probed.failure.empty()) {
    v.program.settings.trustAsked.erase(probed.server);
    return;
  }
  // The refresh timer goes on while the question is open; its failures ask nothing (trustAsked).
  if (!v.window.AskRiskyWarning(TrustQuestion(probed))) return;
  // Saving comes last because it can throw; by then the pin is in memory and the refresh
  // requested.
  PinKey(v.program, probed.server, probed.pin);
  display::RefreshNow(v);
  SaveChannelChanges(v);
}

}  // namespace channels
