/*
 * Builds the Japanese texts that say why a download was refused or given up; the figures in them
 * come from the policy's current fields, so a changed limit changes its message.
 */
#include "platform/net/NetworkPolicy.h"

#include "platform/files/LocalFile.h"

namespace {

std::string Seconds(std::chrono::milliseconds limit) {
  // Rounds toward zero: 1500 ms reads as 1, and a limit below one second as 0.
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

std::string NetworkPolicy::TooLargeReason() const {
  // Without the leading :: the name would find this member itself, which takes no argument.
  return ::TooLargeReason(maxBodyBytes);
}

std::string NetworkPolicy::TooManyHeadersReason() const {
  return "ヘッダーが大きすぎます (" + std::to_string(maxHeaderBytes / 1024) + " KiB 超)";
}

std::string NetworkPolicy::EndlessFramingReason() const {
  return "チャンクの区切りが長すぎます (" + std::to_string(maxFramingBytes / 1024) + " KiB 超)";
}

std::string NetworkPolicy::EncodedReason(const std::string& encoding) const {
  std::string shown;
  // The server chose this text, so at most 32 bytes are shown, with spaces, control and non-ASCII
  // bytes replaced: "gzip, br" becomes "gzip,?br".
  for (const char c : encoding.substr(0, 32)) shown += c > ' ' && c < 127 ? c : '?';
  return "圧縮された応答には対応していません (Content-Encoding: " + shown + ")";
}

std::string NetworkPolicy::StallReason() const {
  return "時間切れ (" + Seconds(stallLimit) + " 秒間なにも届きません)";
}

std::string NetworkPolicy::LateReason() const {
  return "時間切れ (" + Seconds(timeLimit) + " 秒のうちに終わりません)";
}

std::string NetworkPolicy::RenewedNonceReason() const {
  return "認証できません (サーバーが要求のたびに nonce を古いとして認証を求め直します)";
}
