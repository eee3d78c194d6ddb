#pragma once

// What every input must leave true, for the fuzz targets and for the tests that replay the
// inputs the fuzzers once found. Each check returns an empty string when all holds, otherwise
// what broke; errors the code reports as Error are answers, not faults.

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "channels/ChannelMerge.h"
#include "channels/PinMerge.h"
#include "channels/WindowMerge.h"
#include "platform/Error.h"
#include "platform/Limits.h"
#include "platform/files/IniFile.h"
#include "platform/files/IntConvert.h"
#include "platform/files/TextEncoding.h"
#include "platform/net/MultipartStream.h"
#include "platform/net/PinnedKey.h"
#include "platform/net/UrlCache.h"
#include "platform/picture/JpegImage.h"
#include "platform/video/DecoderMemory.h"
#include "platform/video/RtpGatherer.h"
#include "platform/video/RtspAuth.h"
#include "platform/video/RtspReply.h"
#include "platform/video/RtspUrl.h"
#include "platform/video/Sdp.h"
#include "state/ViewerState.h"
#include "viewer/Form1.h"

namespace fuzz_checks {

// Any bytes as a picture: loading either refuses with Error or gives a size within the limits,
// and a full decode then either refuses with Error or gives exactly the pixels the header
// promises. Pictures larger than decodePixels are only loaded.
inline std::string CheckJpegBytes(std::string_view bytes,
                                  long long decodePixels = limits::kPicturePixels) {
  TJPEGImage jpeg;
  try {
    jpeg.LoadFromBytes(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  } catch (const Error&) {
    return {};
  }
  const long long pixels = static_cast<long long>(jpeg.Width()) * jpeg.Height();
  if (jpeg.Width() <= 0 || jpeg.Height() <= 0 || pixels > limits::kPicturePixels) {
    return "header gives " + std::to_string(jpeg.Width()) + " x " + std::to_string(jpeg.Height());
  }
  if (pixels > decodePixels) return {};
  try {
    const QImage image = jpeg.Decode();
    if (image.size() != QSize(jpeg.Width(), jpeg.Height())) {
      return "decoded size differs from the header's";
    }
    if (image.format() != QImage::Format_RGB32) return "decoded into another pixel format";
  } catch (const Error&) {
  }
  return {};
}

// The conversion as an independent reading of its rule, for comparison.
inline std::int32_t ReferenceStrToInt(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  text.remove_prefix(first == text.npos ? text.size() : first);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t prefix = 0;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    prefix = 2;
  } else if (text.starts_with("$") || text.starts_with("x") || text.starts_with("X")) {
    prefix = 1;
  }
  std::uint64_t magnitude = 0;
  if (prefix > 0) {
    const std::string_view digits = text.substr(prefix);
    if (digits.empty()) return 0;
    const std::size_t significant = digits.find_first_not_of('0');
    const std::string_view kept =
        significant == std::string_view::npos ? "0" : digits.substr(significant);
    if (kept.size() > 8) return 0;
    const auto [end, error] =
        std::from_chars(kept.data(), kept.data() + kept.size(), magnitude, 16);
    if (error != std::errc() || end != kept.data() + kept.size()) return 0;
    const auto bits = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != text.npos) {
    return 0;
  }
  const std::size_t significant = text.find_first_not_of('0');
  const std::string_view kept = significant == text.npos ? "0" : text.substr(significant);
  if (kept.size() > 10) return 0;
  std::from_chars(kept.data(), kept.data() + kept.size(), magnitude);
  if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                            : static_cast<std::int64_t>(magnitude));
}

// Any text converts as the reference does, and every 32-bit number survives its own decimal and
// hexadecimal spelling (the number is taken from the input's first four bytes).
inline std::string CheckIntText(std::string_view text) {
  const std::int32_t got = StrToIntOrZero(text);
  const std::int32_t expected = ReferenceStrToInt(text);
  if (got != expected) {
    return "gives " + std::to_string(got) + " where the rule gives " + std::to_string(expected);
  }
  if (text.size() < 4) return {};
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = bits << 8 | static_cast<unsigned char>(text[i]);
  const auto number = static_cast<std::int32_t>(bits);
  if (StrToIntOrZero(std::to_string(number)) != number) {
    return "decimal " + std::to_string(number) + " does not read back";
  }
  std::array<char, 16> hex{};
  const auto end = std::to_chars(hex.data(), hex.data() + hex.size(), bits, 16).ptr;
  if (StrToIntOrZero("$" + std::string(hex.data(), end)) != number) {
    return "hexadecimal of " + std::to_string(number) + " does not read back";
  }
  return {};
}

// A URL and a content type (the input split at its first line break) give one safe file name:
// never empty, at most 100 bytes of UTF-8, no "/", NUL or control character, not "." or "..",
// tagged with the hash of the URL without its user info; a file made under that name in folder
// lands right in it.
inline std::string CheckCacheName(std::string_view input, const QString& folder) {
  const std::size_t newline = input.find('\n');
  const std::string url(input.substr(0, newline));
  const std::string type(newline == input.npos ? std::string_view() : input.substr(newline + 1));
  std::string name;
  try {
    name = CacheFileName(url, type);
  } catch (const std::exception& error) {
    return std::string("throws: ") + error.what();
  }
  if (name.empty() || name == "." || name == "..") return "name \"" + name + "\"";
  if (name.size() > 100) return "name of " + std::to_string(name.size()) + " bytes";
  if (!IsValidUtf8(name)) return "name is not UTF-8";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) return "name holds byte " + std::to_string(byte);
  }
  // Tagged by the URL; its user info reaches the name only through the keyed tag, which keeps
  // it apart from the same URL without it.
  std::string bare = url;
  bool hasUserInfo = false;
  const std::size_t scheme = url.find("://");
  if (scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.substr(start, end - start).rfind('@');
    if (at != std::string::npos) {
      bare = url.substr(0, start) + url.substr(start + at + 1);
      hasUserInfo = at > 0;  // "@" alone carries none
    }
  }
  const QByteArray tag =
      QCryptographicHash::hash(QByteArray::fromStdString(bare), QCryptographicHash::Sha1)
          .left(8)
          .toHex();
  const std::size_t tagChars = static_cast<std::size_t>(tag.size()) + 1;
  if (!hasUserInfo && !name.starts_with(tag.toStdString() + "-")) {
    return "name does not start with the URL's tag";
  }
  if (hasUserInfo) {
    const std::string bareName = CacheFileName(bare, type);
    if (name.starts_with(tag.toStdString())) return "user info does not change the tag";
    if (name.substr(tagChars) != bareName.substr(tagChars)) return "user info reaches the name";
  }
  if (name != CacheFileName(url, type)) return "name differs between calls";

  const QByteArray path = QFile::encodeName(folder + "/" + QString::fromStdString(name));
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + path.toStdString();
  ::close(fd);
  const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  ::unlink(path.constData());
  if (entries != QStringList{QString::fromStdString(name)}) return "file lands elsewhere";
  return {};
}

// The user's channels as the settings reader left them.
struct ChannelTable {
  std::array<std::string, CHMax + 1> urls;
  std::array<std::int32_t, CHMax + 1> times;
  bool operator==(const ChannelTable&) const = default;
};

inline ChannelTable CurrentTable(const Program& P) {
  return {P.CHUrl, P.CHTime};
}

// The table a settings read may leave: slot 1 untouched, user channels packed from slot 2, each
// URL whole UTF-8 within the reader's limit, each time whole seconds within the 32-bit interval.
inline std::string CheckTableShape(const Program& P, const std::string& builtInUrl) {
  if (P.CHUrl[1] != builtInUrl) return "slot 1 changed";
  bool ended = false;
  for (int n = 2; n <= CHMax; ++n) {
    if (P.CHUrl[n].empty()) ended = true;
    if (ended && !P.CHUrl[n].empty()) return "gap before slot " + std::to_string(n);
    if (P.CHUrl[n].size() > 2047 || !IsValidUtf8(P.CHUrl[n]))
      return "bad URL in slot " + std::to_string(n);
    if (P.CHTime[n] < 0 || P.CHTime[n] % 1000 != 0 || P.CHTime[n] > 2147483000) {
      return "time " + std::to_string(P.CHTime[n]) + " in slot " + std::to_string(n);
    }
  }
  return {};
}

// The bytes of the file at path, empty when there is none.
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Any bytes as the settings file at path, read by the viewer's own reader, give a well-formed
// table; saved again by the close handler, the file reads back as the same table, and saving
// that table once more leaves the file as it was. The dialog that offers to delete a file
// without channels must be answered "no" by the caller's script.
inline std::string CheckSettingsBytes(TForm1& form, const std::string& path,
                                      std::string_view bytes) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return "cannot write " + path;
  }
  Program& P = form.program;
  const std::string builtInUrl = P.CHUrl[1];
  try {
    form.IniReadSub();
    if (std::string shape = CheckTableShape(P, builtInUrl); !shape.empty()) return shape;
    const ChannelTable read = CurrentTable(P);
    form.FormClose();
    for (int n = 2; n <= CHMax; ++n) {
      P.CHUrl[n] = "stale";
      P.CHTime[n] = -1;
    }
    form.IniReadSub();
    if (!(CurrentTable(P) == read)) return "saved table reads back differently";
    const std::string saved = FileBytes(path);
    form.FormClose();
    if (FileBytes(path) != saved) return "saving the same table again changed the file";
  } catch (const std::exception& error) {
    return std::string("throws: ") + error.what();
  }
  return {};
}

// Any bytes as a camera's stream: the first bytes choose the boundary (its length, up to far
// beyond what may be named, and a pattern repeated to it), the number of times the body is sent
// again and the sizes of the pieces it arrives in; in the body, a byte 0xFE stands for a line
// break and a delimiter, so parts are easy to reach. Cut anywhere, the stream gives the parts it
// gives in one piece, and a part never exceeds the limit.
inline std::string CheckMultipartBytes(std::string_view input) {
  constexpr qint64 kLimit = 64 * 1024;
  const auto byteAt = [&input](std::size_t at) {
    return at < input.size() ? static_cast<unsigned char>(input[at]) : 0u;
  };
  const std::size_t boundaryChars = (byteAt(0) << 8 | byteAt(1)) % 70'000;
  const std::size_t patternChars = std::max(1u, byteAt(2) % 8);
  const int repeats = 1 + static_cast<int>(byteAt(3) % 64);
  const std::size_t cuts = byteAt(4) % 16;
  std::size_t at = 5;
  const std::string pattern(input.substr(std::min(at, input.size()), patternChars));
  at += patternChars;
  std::vector<int> pieces;
  for (std::size_t i = 0; i < cuts; ++i) pieces.push_back(1 + static_cast<int>(byteAt(at++)) * 4);
  if (pieces.empty()) pieces.push_back(4096);
  QByteArray boundary;
  while (!pattern.empty() && static_cast<std::size_t>(boundary.size()) < boundaryChars) {
    boundary += QByteArray::fromStdString(pattern);
  }
  boundary.truncate(static_cast<qsizetype>(boundaryChars));

  QByteArray body;
  const std::string_view rest = at < input.size() ? input.substr(at) : std::string_view();
  for (const char c : rest) {
    body += c == '\xFE' ? "\r\n--" + boundary + "\r\n" : QByteArray(1, c);
  }
  body = body.repeated(repeats);

  const auto run = [&](bool cut, int& completed, QByteArray& latest, bool& ended) -> std::string {
    try {
      MultipartStream stream(boundary, kLimit);
      for (qsizetype from = 0, piece = 0; from < body.size(); ++piece) {
        const qsizetype size =
            cut ? pieces[static_cast<std::size_t>(piece) % pieces.size()] : body.size();
        completed += stream.Feed(body.mid(from, size));
        if (stream.LatestPart().size() > kLimit) return "a part beyond the limit";
        from += size;
      }
      latest = stream.LatestPart();
      ended = stream.Ended();
    } catch (const Error&) {
      completed = -1;
    }
    return {};
  };
  int whole = 0, inPieces = 0;
  QByteArray wholeLatest, piecesLatest;
  bool wholeEnded = false, piecesEnded = false;
  if (std::string fault = run(false, whole, wholeLatest, wholeEnded); !fault.empty()) return fault;
  if (std::string fault = run(true, inPieces, piecesLatest, piecesEnded); !fault.empty()) {
    return fault;
  }
  // A part over the limit may be refused sooner in pieces than whole, so only streams that
  // were taken both ways are compared.
  if (whole < 0 || inPieces < 0) return {};
  if (whole != inPieces) return "pieces complete another number of parts";
  if (wholeLatest != piecesLatest) return "pieces end with another part";
  if (wholeEnded != piecesEnded) return "pieces end the stream differently";
  return {};
}

// The lines of bytes, split at LF, CR LF or CR as the settings reader splits them, without
// their line ends; a last line end starts no line of its own.
inline std::vector<std::string_view> RawLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(bytes.substr(begin, i - begin));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    begin = i + 1;
  }
  if (begin < bytes.size()) lines.push_back(bytes.substr(begin));
  return lines;
}

// The lines of a file before and after a merge, each after a byte order mark both must have
// alike; a fault when only one of them has it.
struct LinesAround {
  std::string fault;
  std::string_view bom;  // the byte order mark both have, or empty
  std::vector<std::string_view> before;
  std::vector<std::string_view> after;
};

inline LinesAround LinesAroundMerge(std::string_view old, std::string_view merged) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  LinesAround lines;
  if (old.starts_with(bom) != merged.starts_with(bom)) {
    lines.fault = "the byte order mark was not kept as it was";
    return lines;
  }
  lines.bom = old.starts_with(bom) ? bom : std::string_view();
  lines.before = RawLines(old.substr(lines.bom.size()));
  lines.after = RawLines(merged.substr(lines.bom.size()));
  return lines;
}

// The line ends (CR LF, CR, LF) that bytes holds, each once, in the order they first come.
inline std::vector<std::string_view> LineEndKinds(std::string_view bytes) {
  std::vector<std::string_view> kinds;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    const bool crlf = bytes.compare(i, 2, "\r\n") == 0;
    const std::string_view kind = bytes.substr(i, crlf ? 2 : 1);
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    if (crlf) ++i;
  }
  return kinds;
}

// An independent reading of which lines the channel writer owns: in the first section named
// "Channel" (names compared without regard to ASCII case, blanks " \t\v\f" around them dropped),
// the first line keying each of URL2..URL12 and Time2..Time12. Comment lines (";" or "#") and
// lines without "=" key nothing. Gives, per line, whether it is owned; header is set to the
// index of that section's header line, or -1 when there is none.
inline std::vector<bool> OwnedLines(const std::vector<std::string_view>& lines, long& header) {
  constexpr std::string_view blanks = " \t\v\f";
  const auto trimmed = [&](std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == text.npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
  };
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return out;
  };
  std::vector<std::string> keys;
  for (int n = 2; n <= CHMax; ++n) {
    keys.push_back("url" + std::to_string(n));
    keys.push_back("time" + std::to_string(n));
  }
  std::vector<bool> owned(lines.size(), false);
  header = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view content = trimmed(lines[i]);
    if (content.empty() || content.front() == ';' || content.front() == '#') continue;
    const std::size_t close = content.find(']');
    if (content.front() == '[' && close != content.npos) {
      if (header >= 0) break;
      if (lower(trimmed(content.substr(1, close - 1))) == "channel") header = static_cast<long>(i);
      continue;
    }
    const std::size_t equals = content.find('=');
    if (header < 0 || equals == content.npos) continue;
    const auto key = std::find(keys.begin(), keys.end(), lower(trimmed(content.substr(0, equals))));
    if (key == keys.end()) continue;
    owned[i] = true;
    keys.erase(key);
  }
  return owned;
}

// The channels of from that are not in without, one for one, in from's order.
inline channels::ChannelList ChannelsWithout(const channels::ChannelList& from,
                                             channels::ChannelList without) {
  channels::ChannelList left;
  for (const channels::StoredChannel& channel : from) {
    const auto match = std::find(without.begin(), without.end(), channel);
    if (match == without.end()) {
      left.push_back(channel);
    } else {
      without.erase(match);
    }
  }
  return left;
}

// Any bytes as a settings file, in whatever encoding, with a run's channel changes merged onto
// it. The input's first three bytes pick the change: bits of the first drop file channels from
// what the run read (another window added them) and its top bit adds one the file lacks
// (another window deleted it); bits of the second delete channels of what the run read; the
// third sets the added channels' intervals. The rest is the file, up to a NUL byte; each
// NUL-separated piece after it is a URL the run added. Then:
// - every line the writer does not own keeps its bytes, in order; the file holds no line end
//   (CR LF, CR, LF) it did not hold before, but LF in a file of one line, and a byte order mark
//   stays; when the file had no channel section, the only lines added beside owned ones are
//   its header and a blank line before that;
// - the channels read back are the file's, less each deleted one (first match), plus the added
//   ones while slots 2..12 have room;
// - merging the result with no change gives it back byte for byte.
inline std::string CheckSettingsRewrite(std::string_view input) {
  using channels::ChannelList;
  using channels::StoredChannel;
  if (input.size() < 3) return {};
  const auto control = [&](std::size_t at) { return static_cast<unsigned char>(input[at]); };
  const std::string_view rest = input.substr(3);
  const std::size_t nul = rest.find('\0');
  const std::string_view bytes = rest.substr(0, nul);

  const ChannelList stored = channels::StoredChannels(TIniFile({}, bytes));
  ChannelList before;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (i >= 7 || !(control(0) >> i & 1)) before.push_back(stored[i]);
  }
  if (control(0) & 0x80) before.push_back({"http://gone.example/", 5000});
  ChannelList after;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i >= 7 || !(control(1) >> i & 1)) after.push_back(before[i]);
  }
  if (nul != rest.npos) {
    std::string_view urls = rest.substr(nul + 1);
    for (int k = 0; !urls.empty(); ++k) {
      const std::size_t end = std::min(urls.find('\0'), urls.size());
      const std::string_view url = urls.substr(0, end);
      urls.remove_prefix(std::min(end + 1, urls.size()));
      // What the table can hold: a whole UTF-8 line within the reader's limit.
      if (url.empty() || url.size() > limits::kSettingsValueBytes || !IsValidUtf8(url) ||
          url.find_first_of("\r\n") != url.npos) {
        continue;
      }
      after.push_back({std::string(url), (control(2) * 37 + k) % 2147484 * 1000});
    }
  }

  std::string merged;
  try {
    merged = channels::MergeSettingsBytes(bytes, before, after);
  } catch (const std::exception& error) {
    return std::string("throws: ") + error.what();
  }

  const LinesAround lines = LinesAroundMerge(bytes, merged);
  if (!lines.fault.empty()) return lines.fault;
  const std::size_t bomChars = lines.bom.size();
  std::vector<std::string_view> lineEnds = LineEndKinds(bytes.substr(bomChars));
  if (lineEnds.empty()) lineEnds.push_back("\n");
  for (const std::string_view end : LineEndKinds(std::string_view(merged).substr(bomChars))) {
    if (std::find(lineEnds.begin(), lineEnds.end(), end) == lineEnds.end()) {
      return "a line end the file did not use was written";
    }
  }
  const std::vector<std::string_view>& oldLines = lines.before;
  const std::vector<std::string_view>& newLines = lines.after;
  long oldHeader = -1, newHeader = -1;
  const std::vector<bool> oldOwned = OwnedLines(oldLines, oldHeader);
  std::vector<bool> newOwned = OwnedLines(newLines, newHeader);
  if (newHeader < 0) return "the file has no channel section";
  if (oldHeader < 0) newOwned[static_cast<std::size_t>(newHeader)] = true;
  std::vector<std::string_view> kept, left;
  for (std::size_t i = 0; i < oldLines.size(); ++i) {
    if (!oldOwned[i]) kept.push_back(oldLines[i]);
  }
  for (std::size_t i = 0; i < newLines.size(); ++i) {
    if (!newOwned[i]) left.push_back(newLines[i]);
  }
  // A section the file lacked may come after a blank line of its own.
  if (oldHeader < 0 && left.size() == kept.size() + 1 && newHeader > 0 &&
      left[static_cast<std::size_t>(newHeader) - 1].find_first_not_of(" \t\v\f") ==
          std::string_view::npos) {
    left.erase(left.begin() + newHeader - 1);
  }
  if (left != kept) return "a line the writer does not own changed";

  ChannelList promised = stored;
  for (const StoredChannel& deleted : ChannelsWithout(before, after)) {
    const auto match = std::find(promised.begin(), promised.end(), deleted);
    if (match != promised.end()) promised.erase(match);
  }
  for (const StoredChannel& added : ChannelsWithout(after, before)) {
    if (promised.size() < CHMax - 1) promised.push_back(added);
  }
  if (channels::StoredChannels(TIniFile({}, merged)) != promised) {
    return "the channels read back are not the ones the merge promised";
  }
  try {
    if (channels::MergeSettingsBytes(merged, after, after) != merged) {
      return "merging no change altered the file";
    }
  } catch (const std::exception& error) {
    return std::string("throws on the merged file: ") + error.what();
  }
  return {};
}

// Any bytes as the settings file (after a first byte that is skipped), and after a NUL the servers
// to pin, NUL-separated, each one byte choosing one of two keys and then "host:port". Adding
// their pins the way a save does keeps every line of the file, its bytes and their order; never
// replaces a server's pin in the file; reads back, for each server the file had none for, the
// first pin added for it unless every entry is taken; reads back nothing but valid pins; and
// adding the same pins again changes nothing.
inline std::string CheckPinMerge(std::string_view input) {
  using channels::PinList;
  using channels::StoredPin;
  if (input.empty()) return {};
  const std::string_view rest = input.substr(1);
  const std::size_t nul = rest.find('\0');
  const std::string_view bytes = rest.substr(0, nul);
  static const std::array<std::string, 2> keys = {
      "sha256//" + QByteArray(32, '\0').toBase64().toStdString(),
      "sha256//" + QByteArray(32, '\xFF').toBase64().toStdString()};
  PinList added;
  if (nul != rest.npos) {
    std::string_view servers = rest.substr(nul + 1);
    while (!servers.empty()) {
      const std::size_t end = std::min(servers.find('\0'), servers.size());
      const std::string_view server = servers.substr(0, end);
      servers.remove_prefix(std::min(end + 1, servers.size()));
      if (server.empty()) continue;
      const std::string line = std::string(server.substr(1)) + " " +
                               keys[static_cast<unsigned char>(server.front()) & 1];
      if (const std::optional<StoredPin> pin = channels::ParseStoredPin(line)) {
        added.push_back(*pin);
      }
    }
  }

  TIniFile ini({}, bytes);
  const std::string old = ini.Bytes();
  const PinList before = channels::StoredPins(ini);
  PinList homeless;
  try {
    homeless = channels::MergePinAdditions(ini, added);
  } catch (const Error&) {
    return {};
  }
  const std::string merged = ini.Bytes();

  const LinesAround lines = LinesAroundMerge(old, merged);
  if (!lines.fault.empty()) return lines.fault;
  const std::vector<std::string_view>& oldLines = lines.before;
  const std::vector<std::string_view>& newLines = lines.after;
  std::size_t matched = 0;
  for (const std::string_view line : newLines) {
    if (matched < oldLines.size() && line == oldLines[matched]) ++matched;
  }
  if (matched != oldLines.size()) return "a line of the file changed, went or moved";
  const std::size_t written = added.size() - std::min(added.size(), homeless.size());
  if (newLines.size() > oldLines.size() + written + 2) return "more lines were added than pins";

  const TIniFile reread({}, merged);
  const PinList after = channels::StoredPins(reread);
  const auto pinFor = [&after](const TlsServer& server) -> const StoredPin* {
    const auto found = std::find_if(after.begin(), after.end(),
                                    [&](const StoredPin& pin) { return pin.server == server; });
    return found == after.end() ? nullptr : &*found;
  };
  for (const StoredPin& pin : before) {
    const StoredPin* kept = pinFor(pin.server);
    if (kept == nullptr || kept->pin != pin.pin) return "a pin the file held was lost or replaced";
  }
  for (const StoredPin& pin : after) {
    if (!IsPublicKeyPin(pin.pin)) return "a pin read back is no valid pin";
  }
  for (const StoredPin& pin : homeless) {
    // The section has no fixed number of entries: only the size of the file read back limits it.
    const std::size_t line = pin.server.Text().size() + pin.pin.size() + 48;
    if (merged.size() + line <= limits::kSettingsFileBytes) {
      return "a pin found no entry while the file had room";
    }
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    const StoredPin& pin = added[i];
    const bool pinnedBefore = std::any_of(before.begin(), before.end(), [&](const StoredPin& held) {
      return held.server == pin.server;
    });
    const bool firstAdded =
        std::none_of(added.begin(), added.begin() + static_cast<long>(i),
                     [&](const StoredPin& earlier) { return earlier.server == pin.server; });
    if (pinnedBefore || !firstAdded) continue;
    const bool unwritten = std::find(homeless.begin(), homeless.end(), pin) != homeless.end();
    const StoredPin* read = pinFor(pin.server);
    if (!unwritten && (read == nullptr || read->pin != pin.pin)) {
      return "an added pin was not read back";
    }
  }

  TIniFile again({}, merged);
  try {
    channels::MergePinAdditions(again, added);
  } catch (const Error& error) {
    return std::string("throws on the merged file: ") + error.what();
  }
  if (again.Bytes() != merged) return "adding the same pins again altered the file";
  return {};
}

// What an RTSP reader made of input given in pieces of piece bytes: each item in order, then
// the failure if any, into items; what broke, or empty.
inline std::string ReadRtsp(std::string_view input, std::size_t piece,
                            std::vector<std::string>& items) {
  RtspReader reader;
  RtspMessage message;
  InterleavedPacket packet;
  try {
    for (std::size_t at = 0; at < input.size(); at += piece) {
      const std::string_view part = input.substr(at, piece);
      reader.Append(part.data(), part.size());
      for (RtspReader::Item item;
           (item = reader.Next(message, packet)) != RtspReader::Item::kNone;) {
        if (item == RtspReader::Item::kPacket) {
          items.push_back("packet " + std::to_string(packet.channel) + " " + packet.bytes);
          continue;
        }
        std::string text = std::to_string(message.status) + " " + message.method + "\n";
        for (const auto& [name, value] : message.headers) text += name + ": " + value + "\n";
        items.push_back(text + "\n" + message.body);
        if (message.headers.size() > std::size_t(limits::kRtspHeaderLines))
          return "too many headers";
        if (message.body.size() > limits::kRtspBodyBytes) return "a body beyond the limit";
        // What the client does with a reply's parts must hold too.
        const VideoTrack track = ReadSdp(message.body, "rtsp://camera.example/live");
        std::size_t units = 0;
        for (const auto& unit : track.parameterSets) units += unit.size();
        if (units > message.body.size()) return "parameter sets larger than their description";
        RtspAuth auth("user", "password");
        if (auth.Challenge(message.Headers("WWW-Authenticate")) &&
            auth.Authorization("DESCRIBE", "rtsp://camera.example/live").empty())
          return "an answered challenge gave no authorization";
        RtspUrl url;
        if (ParseRtspUrl(ResolveUrl("rtsp://camera.example/live", message.Header("Location")),
                         url) &&
            (url.host.empty() || url.port < 1 || url.port > 65535))
          return "a URL without a host or port";
      }
    }
  } catch (const Error& error) {
    items.push_back(std::string("failed: ") + error.what());
  }
  return {};
}

// Any bytes as what an RTSP camera sends: the reader gives the same items and the same failure
// whatever pieces the bytes arrive in (the first byte says how large), and none beyond the
// limits.
inline std::string CheckRtspReplyBytes(std::string_view input) {
  if (input.empty()) return {};
  const std::size_t piece = 1 + static_cast<unsigned char>(input[0]) % 97;
  input.remove_prefix(1);
  std::vector<std::string> whole;
  std::vector<std::string> cut;
  std::string fault = ReadRtsp(input, std::max<std::size_t>(1, input.size()), whole);
  if (fault.empty()) fault = ReadRtsp(input, piece, cut);
  if (fault.empty() && whole != cut) fault = "the pieces the bytes came in changed what was read";
  return fault;
}

// Any bytes as an RTP stream: the first byte chooses the codec, then each packet is a 2-byte
// length and its bytes. Every picture gathered is within the limit and non-empty (a JPEG whole
// from SOI to EOI), and its sequence parameter sets can be judged.
inline std::string CheckRtpGatherer(std::string_view input) {
  constexpr std::size_t kLimit = 256 * 1024;
  if (input.empty()) return {};
  const VideoCodec codecs[] = {VideoCodec::kH264, VideoCodec::kH265, VideoCodec::kJpeg};
  const VideoCodec codec = codecs[static_cast<unsigned char>(input[0]) % 3];
  input.remove_prefix(1);
  std::vector<std::vector<std::uint8_t>> parameterSets;
  if (codec != VideoCodec::kJpeg) parameterSets.push_back({0x67, 0x42, 0x00, 0x1e});
  RtpGatherer gatherer(codec, 96, kLimit, parameterSets);
  std::vector<AccessUnit> pictures;
  try {
    while (input.size() >= 2) {
      const std::size_t length =
          static_cast<unsigned char>(input[0]) << 8 | static_cast<unsigned char>(input[1]);
      input.remove_prefix(2);
      const std::string_view packet = input.substr(0, length);
      input.remove_prefix(packet.size());
      gatherer.Take(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size(), pictures);
      for (const AccessUnit& picture : pictures) {
        if (picture.bytes.empty()) return "an empty picture";
        if (picture.bytes.size() > kLimit) return "a picture beyond the limit";
        if (codec == VideoCodec::kJpeg &&
            (picture.bytes[0] != 0xff || picture.bytes[1] != 0xd8 ||
             picture.bytes.end()[-2] != 0xff || picture.bytes.back() != 0xd9))
          return "a JPEG that does not run from SOI to EOI";
        for (const auto& unit : picture.sequenceParameterSets) {
          const auto needs = ReadDecoderNeeds(codec, unit.data(), unit.size());
          if (needs && (needs->width <= 0 || needs->height <= 0 || needs->frames <= 0))
            return "parameter sets read as an empty picture";
          if (needs) (void)DecoderRefusal(*needs);
        }
      }
      pictures.clear();
    }
  } catch (const Error&) {
    // A picture beyond the limit ends the stream.
  }
  return {};
}

// The windows written on separate lines of text, those that are windows on a URL the program
// can hold: text, as the channel table holds it.
inline WindowList WindowLines(std::string_view text) {
  WindowList windows;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const auto window = channels::ParseRememberedWindow(text.substr(0, end));
    if (window && IsValidUtf8(window->url) &&
        window->url.find_first_of("\r\n") == std::string::npos) {
      windows.push_back(*window);
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return windows;
}

// The windows of from without one of each in taken, in from's order.
inline WindowList WithoutEach(WindowList from, const WindowList& taken) {
  for (const RememberedWindow& window : taken) {
    const auto found = std::find(from.begin(), from.end(), window);
    if (found != from.end()) from.erase(found);
  }
  return from;
}

inline bool SameWindows(WindowList a, WindowList b) {
  const auto order = [](const RememberedWindow& x, const RememberedWindow& y) {
    return std::tuple(x.url, x.level, x.place.x(), x.place.y(), x.place.width(), x.place.height(),
                      x.onTop) < std::tuple(y.url, y.level, y.place.x(), y.place.y(),
                                            y.place.width(), y.place.height(), y.onTop);
  };
  std::sort(a.begin(), a.end(), order);
  std::sort(b.begin(), b.end(), order);
  return a == b;
}

// input: a byte that is skipped, the settings file's bytes, a NUL, the windows a program took
// over (one entry's value a line), a NUL, the windows it ends with. Merging them the way a save
// does keeps every other line of the file with its bytes, in order, only emptying the entries of
// the windows that were closed; reads back exactly the file's windows without those closed and
// with those opened that found an entry; and leaves a window without an entry only when every
// entry is taken.
inline std::string CheckWindowMerge(std::string_view input) {
  if (input.empty()) return {};
  std::string_view rest = input.substr(1);
  const std::size_t first = rest.find('\0');
  const std::string_view bytes = rest.substr(0, first);
  rest = first == rest.npos ? std::string_view() : rest.substr(first + 1);
  const std::size_t second = rest.find('\0');
  const WindowList taken = WindowLines(rest.substr(0, second));
  const WindowList open =
      WindowLines(second == rest.npos ? std::string_view() : rest.substr(second + 1));

  TIniFile ini({}, bytes);
  const std::string old = ini.Bytes();
  const WindowList before = channels::StoredWindows(ini);
  WindowList homeless;
  try {
    homeless = channels::MergeWindowChanges(ini, taken, open);
  } catch (const Error&) {
    return {};
  }
  const std::string merged = ini.Bytes();

  const LinesAround lines = LinesAroundMerge(old, merged);
  if (!lines.fault.empty()) return lines.fault;
  const std::vector<std::string_view>& oldLines = lines.before;
  const std::vector<std::string_view>& newLines = lines.after;
  // The name of the window entry a line sets, in lower case; empty for any other line.
  const auto entryName = [](std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == line.npos) return std::string();
    std::string name(line.substr(0, equals));
    std::erase_if(name, [](char c) { return c == ' ' || c == '\t'; });
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.starts_with("window") ? name : std::string();
  };
  std::size_t matched = 0;
  for (const std::string_view line : newLines) {
    if (matched == oldLines.size()) break;
    // A line kept, or a window entry given another value in its place.
    const std::string name = entryName(line);
    if (line == oldLines[matched] || (!name.empty() && name == entryName(oldLines[matched]))) {
      ++matched;
    }
  }
  if (matched != oldLines.size()) return "a line of the file changed, went or moved";

  const TIniFile reread({}, merged);
  const WindowList after = channels::StoredWindows(reread);
  const WindowList closed = WithoutEach(taken, open);
  WindowList expected;
  WindowList removable = closed;
  for (const RememberedWindow& window : before) {
    const auto found = std::find(removable.begin(), removable.end(), window);
    if (found == removable.end()) {
      expected.push_back(window);
    } else {
      removable.erase(found);
    }
  }
  for (const RememberedWindow& window : WithoutEach(WithoutEach(open, taken), homeless)) {
    expected.push_back(window);
  }
  if (!SameWindows(after, expected)) return "the windows read back are not the file's changed";
  // Only entries that held windows, or none, take another value.
  for (int entry = 1; entry <= 64; ++entry) {
    const std::string key = "Window" + std::to_string(entry);
    const TIniFile original({}, old);
    const std::optional<std::string> was = original.ReadBytes("Windows", key);
    if (!was || was->empty() ||
        channels::ParseRememberedWindow(original.ReadString("Windows", key, ""))) {
      continue;
    }
    if (reread.ReadBytes("Windows", key) != was) return "an entry that is no window was changed";
  }
  if (!homeless.empty()) {
    for (int entry = 1; entry <= 64; ++entry) {
      const auto value = reread.ReadBytes("Windows", "Window" + std::to_string(entry));
      if (!value || value->empty()) return "a window found no entry while one was free";
    }
  }

  const std::size_t written = open.size() - std::min(open.size(), homeless.size());
  if (newLines.size() > oldLines.size() + written + 2) return "more lines were added than windows";
  return {};
}

}  // namespace fuzz_checks
