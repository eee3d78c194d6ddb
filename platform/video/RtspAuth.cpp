/*
 * Chooses one of a server's authentication offers and computes the matching header value for each
 * request. Challenge parses and ranks the offers and stores the best one's scheme and parameters,
 * which Authorization then reads. A challenge that cannot be answered leaves the stored one as it
 * was. count_ ties the two together: it grows with each Digest answer that uses qop and restarts
 * with each accepted challenge.
 */
#include "platform/video/RtspAuth.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/AsciiText.h"

namespace {

struct Offer {
  std::string scheme;
  std::map<std::string, std::string> params;
};

// One WWW-Authenticate value: a scheme, then name=value or name="value" pairs.
Offer ReadOffer(const std::string& text) {
  Offer offer;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // A value that is a scheme alone has no space after it; the text's length then stands in for
  // npos and the loop below does not run.
  const std::size_t schemeEnd = std::min(text.find(' ', i), text.size());
  offer.scheme = AsciiLower(text.substr(i, schemeEnd - i));
  i = schemeEnd;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    const std::size_t equals = text.find('=', i);
    if (equals == std::string::npos) break;
    std::string name = text.substr(i, equals - i);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    i = equals + 1;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
      }
      // Skips the closing quote. When there is none, i passes the end and the loop stops.
      ++i;
    } else {
      const std::size_t end = std::min(text.find(',', i), text.size());
      value = text.substr(i, end - i);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      i = end;
    }
    // Names are lowered so that lookups work however the server wrote them; a repeated name keeps
    // its last value.
    offer.params[AsciiLower(name)] = value;
  }
  return offer;
}

// Whatever is not sha-256 is hashed as MD5, which holds because Rank lets no other algorithm
// through. The result is lower-case hex, the form in which Digest feeds one hash into the next.
std::string Hash(const std::string& algorithm, const std::string& text) {
  const auto kind = algorithm == "sha-256" ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
  return QCryptographicHash::hash(QByteArray::fromStdString(text), kind).toHex().toStdString();
}

// Digest's algorithms this client speaks, the better first.
int Rank(const Offer& offer) {
  if (offer.scheme == "basic") return 1;
  if (offer.scheme != "digest" || !offer.params.contains("nonce")) return 0;
  // A challenge that names no algorithm means MD5.
  const std::string algorithm = AsciiLower(
      offer.params.contains("algorithm") ? offer.params.at("algorithm") : std::string("md5"));
  if (algorithm == "sha-256") return 3;
  if (algorithm == "md5") return 2;
  return 0;
}

}  // namespace

bool RtspAuth::Challenge(const std::vector<std::string>& challenges) {
  Offer best;
  int bestRank = 0;
  for (const std::string& text : challenges) {
    Offer offer = ReadOffer(text);
    // Strictly greater, so of two equal offers the first wins. Basic, MD5 and SHA-256 offered
    // together rank 1, 2 and 3.
    if (Rank(offer) > bestRank) {
      bestRank = Rank(offer);
      best = std::move(offer);
    }
  }
  if (bestRank == 0) return false;
  // Compares with the scheme of the previous challenge, so it must run before scheme_ is
  // overwritten. The first challenge can therefore not count as stale.
  stale_ = best.scheme == "digest" && scheme_ == "digest" && best.params.contains("stale") &&
           AsciiLower(best.params["stale"]) == "true";
  scheme_ = best.scheme;
  params_ = std::move(best.params);
  count_ = 0;
  return true;
}

std::string RtspAuth::Authorization(const std::string& method, const std::string& uri) {
  if (scheme_ == "basic")
    return "Basic " + QByteArray::fromStdString(user_ + ":" + password_).toBase64().toStdString();
  if (scheme_ != "digest") return {};
  const std::string algorithm =
      AsciiLower(params_.contains("algorithm") ? params_["algorithm"] : std::string("md5"));
  // An absent realm reads as empty. The reference outlives later insertions, since a std::map does
  // not move its elements.
  const std::string& realm = params_["realm"];
  const std::string& nonce = params_["nonce"];
  const std::string ha1 = Hash(algorithm, user_ + ":" + realm + ":" + password_);
  const std::string ha2 = Hash(algorithm, method + ":" + uri);
  bool qopAuth = false;
  if (params_.contains("qop")) {
    const std::string qop = AsciiLower(params_["qop"]);
    qopAuth = qop.find("auth") != std::string::npos;
  }
  std::string value = "Digest username=\"" + user_ + "\", realm=\"" + realm + "\", nonce=\"" +
                      nonce + "\", uri=\"" + uri + "\"";
  if (qopAuth) {
    // Eight hex digits and the terminating zero. The first answer to a nonce sends 00000001.
    char count[9];
    std::snprintf(count, sizeof count, "%08x", ++count_);
    // Made anew for each request; the server needs the same value in the header as went into the
    // hash.
    const std::string cnonce =
        QByteArray::number(QRandomGenerator::system()->generate64(), 16).toStdString();
    value += ", qop=auth, nc=" + std::string(count) + ", cnonce=\"" + cnonce + "\", response=\"" +
             Hash(algorithm, ha1 + ":" + nonce + ":" + count + ":" + cnonce + ":auth:" + ha2) +
             "\"";
  } else {
    value += ", response=\"" + Hash(algorithm, ha1 + ":" + nonce + ":" + ha2) + "\"";
  }
  // Sent back as the server spelled it, though the hash was chosen by the lower-case form.
  if (params_.contains("algorithm")) value += ", algorithm=" + params_["algorithm"];
  if (params_.contains("opaque")) value += ", opaque=\"" + params_["opaque"] + "\"";
  return value;
}
