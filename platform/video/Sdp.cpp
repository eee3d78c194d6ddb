/*
 * Picks the first usable video section out of a session description in one pass over its lines.
 * ReadSdp consumes the view from the front and keeps two flags: pastMedia, set for good by the
 * first "m=" line, and inVideo, true while lines belong to the chosen track. Codec, parameter sets
 * and URLs are worked out after the loop, since the attributes they need may come in any order.
 */
#include "platform/video/Sdp.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/AsciiText.h"

namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string_view TrimmedSpace(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Reads the leading number and ignores what follows; no number, or one too large for an int, gives
// -1.
int Number(std::string_view text) {
  int value = -1;
  text = TrimmedSpace(text);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? value : -1;
}

// A control attribute's URL: absolute as it stands, "*" the base itself, else appended to it.
std::string Control(const std::string& base, const std::string& control) {
  if (control.empty() || control == "*") return base;
  if (control.find("://") != std::string::npos) return control;
  if (!base.empty() && base.back() == '/') return base + control;
  return base + "/" + control;
}

// Comma-separated base64 NAL units, appended to units.
void AddParameterSets(const std::string& list, std::vector<std::vector<std::uint8_t>>& units) {
  std::size_t start = 0;
  // The last unit has no comma after it: comma is then the list's size, and start steps past that
  // to end the loop.
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const QByteArray unit =
        QByteArray::fromBase64(QByteArray::fromStdString(list.substr(start, comma - start)));
    if (!unit.isEmpty()) units.emplace_back(unit.begin(), unit.end());
    start = comma + 1;
  }
}

VideoCodec CodecOf(const std::string& encoding) {
  if (encoding == "H264") return VideoCodec::kH264;
  if (encoding == "H265") return VideoCodec::kH265;
  if (encoding == "JPEG") return VideoCodec::kJpeg;
  return VideoCodec::kNone;
}

}  // namespace

VideoTrack ReadSdp(std::string_view sdp, const std::string& base) {
  VideoTrack track;
  std::string sessionControl;
  std::string mediaControl;
  bool inVideo = false;
  bool pastMedia = false;
  while (!sdp.empty()) {
    const std::size_t end = std::min(sdp.find('\n'), sdp.size());
    const std::string_view line = TrimmedSpace(sdp.substr(0, end));
    // The last line may lack its newline, and end + 1 would then run past the view.
    sdp.remove_prefix(std::min(end + 1, sdp.size()));
    if (line.starts_with("m=")) {
      if (track.found) break;  // the first video track only
      pastMedia = true;
      inVideo = line.starts_with("m=video ");
      if (!inVideo) continue;
      // "m=video PORT PROTO FMT…": the first format.
      std::string_view rest = line.substr(8);
      // "0 RTP/AVP 96 97" becomes "RTP/AVP 96 97", then "96 97". A missing field leaves rest
      // empty, which Number turns into -1, and the section is passed over.
      for (int field = 0; field < 2; ++field) {
        const std::size_t space = rest.find(' ');
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      }
      track.payloadType = Number(rest.substr(0, rest.find(' ')));
      if (track.payloadType < 0 || track.payloadType > 127) {
        inVideo = false;
        continue;
      }
      track.found = true;
      if (track.payloadType == 26) track.encoding = "JPEG";
      continue;
    }
    if (!line.starts_with("a=")) continue;
    const std::string_view attribute = line.substr(2);
    if (attribute.starts_with("control:")) {
      const std::string value(TrimmedSpace(attribute.substr(8)));
      // Before the first "m=" line a control speaks for the session; in another medium's section
      // it is dropped.
      if (!pastMedia) sessionControl = value;
      if (inVideo) mediaControl = value;
      continue;
    }
    if (!inVideo) continue;
    // The space keeps type 9 from matching a line for 96.
    const std::string prefix = std::to_string(track.payloadType) + " ";
    if (attribute.starts_with("rtpmap:") && attribute.substr(7).starts_with(prefix)) {
      const std::string_view map = TrimmedSpace(attribute.substr(7 + prefix.size()));
      const std::size_t slash = map.find('/');
      track.encoding = Upper(std::string(map.substr(0, slash)));
      if (slash != std::string_view::npos) {
        // Ends at a second slash; without one the count is huge and substr cuts it to what is
        // left.
        const int rate = Number(map.substr(slash + 1, map.find('/', slash + 1) - slash - 1));
        if (rate > 0) track.clockRate = rate;
      }
    } else if (attribute.starts_with("fmtp:") && attribute.substr(5).starts_with(prefix)) {
      std::string_view parameters = attribute.substr(5 + prefix.size());
      while (!parameters.empty()) {
        const std::size_t semicolon = std::min(parameters.find(';'), parameters.size());
        const std::string_view pair = TrimmedSpace(parameters.substr(0, semicolon));
        parameters.remove_prefix(std::min(semicolon + 1, parameters.size()));
        // The first "=" divides name from value, so base64 padding at the value's end survives.
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        track.format[AsciiLower(std::string(TrimmedSpace(pair.substr(0, equals))))] =
            std::string(TrimmedSpace(pair.substr(equals + 1)));
      }
    }
  }
  track.codec = CodecOf(track.encoding);
  // Gathered in this order whatever the fmtp line's own; contains keeps the lookup from adding
  // empty entries.
  for (const char* name : {"sprop-vps", "sprop-sps", "sprop-pps", "sprop-parameter-sets"})
    if (track.format.contains(name)) AddParameterSets(track.format[name], track.parameterSets);
  // Each URL falls back on the one before: without controls both are base. With "*" and then
  // "trackID=1", the track's is base plus "/trackID=1", or without the added slash when base ends
  // in one.
  const std::string session = Control(base, sessionControl);
  track.sessionControl = session;
  track.control = Control(session, mediaControl);
  return track;
}
