#include "platform/net/NetworkPolicy.h"

namespace {

std::string Seconds(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

std::string NetworkPolicy::TooLargeReason() const {
  return ::TooLargeReason(maxBodyBytes);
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
