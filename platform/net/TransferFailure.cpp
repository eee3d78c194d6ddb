/*
 * Turns a curl result code into a short Japanese message for the user, with related codes sharing
 * one wording, and adds the detail text when there is any.
 */
#include "platform/net/TransferFailure.h"

const char* const kChangedCertificate =
    "証明書が変わりました (以前に信頼した証明書と違います。なりすましの可能性があります)";

namespace {

const char* Words(CURLcode code, bool viaProxy) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      // Only this code depends on viaProxy; the two proxy codes below name the proxy regardless.
      return viaProxy ? "プロキシ経由で接続できません" : "接続できません";
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return "プロキシ経由で接続できません";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "サーバーが見つかりません";
    case CURLE_OPERATION_TIMEDOUT:
      return "時間切れ";
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return "接続が途中で切れました";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return "安全な接続ができません (証明書が信頼できない可能性があります)";
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return kChangedCertificate;
    case CURLE_TOO_MANY_REDIRECTS:
      return "リダイレクトが多すぎます";
    case CURLE_LOGIN_DENIED:
      return "認証が必要です";
    // Catches every code not listed, so Words never returns null, which the std::string built from
    // it could not take.
    default:
      return "取得できません";
  }
}

}  // namespace

std::string TransferFailure(CURLcode code, const std::string& detail, bool viaProxy) {
  std::string words = Words(code, viaProxy);
  // A timeout with detail "x" reads "時間切れ (x)"; without detail, no empty brackets appear.
  if (!detail.empty()) words += " (" + detail + ")";
  return words;
}
