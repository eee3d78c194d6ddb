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
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/files/IniFile.h"
#include "platform/files/IntConvert.h"
#include "platform/files/TextEncoding.h"
#include "platform/net/MultipartStream.h"
#include "platform/net/UrlCache.h"
#include "platform/picture/JpegImage.h"
#include "state/ViewerState.h"
#include "viewer/Form1.h"

namespace fuzz_checks {

// Any bytes as a picture: loading either refuses with Error or gives a size within the limits,
// and a full decode then either refuses with Error or gives exactly the pixels the header
// promises. Pictures larger than decodePixels are only loaded.
inline std::string CheckJpegBytes(std::string_view bytes,
                                  long long decodePixels = TJPEGImage::kMaxPixels) {
  TJPEGImage jpeg;
  try {
    jpeg.LoadFromBytes(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  } catch (const Error&) {
    return {};
  }
  const long long pixels = static_cast<long long>(jpeg.Width()) * jpeg.Height();
  if (jpeg.Width() <= 0 || jpeg.Height() <= 0 || pixels > TJPEGImage::kMaxPixels) {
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

inline ChannelTable CurrentTable() {
  return {CHUrl, CHTime};
}

// The table a settings read may leave: slot 1 untouched, user channels packed from slot 2, each
// URL whole UTF-8 within the reader's limit, each time whole seconds within the 32-bit interval.
inline std::string CheckTableShape(const std::string& builtInUrl) {
  if (CHUrl[1] != builtInUrl) return "slot 1 changed";
  bool ended = false;
  for (int n = 2; n <= CHMax; ++n) {
    if (CHUrl[n].empty()) ended = true;
    if (ended && !CHUrl[n].empty()) return "gap before slot " + std::to_string(n);
    if (CHUrl[n].size() > 2047 || !IsValidUtf8(CHUrl[n]))
      return "bad URL in slot " + std::to_string(n);
    if (CHTime[n] < 0 || CHTime[n] % 1000 != 0 || CHTime[n] > 2147483000) {
      return "time " + std::to_string(CHTime[n]) + " in slot " + std::to_string(n);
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
  const std::string builtInUrl = CHUrl[1];
  try {
    form.IniReadSub();
    if (std::string shape = CheckTableShape(builtInUrl); !shape.empty()) return shape;
    const ChannelTable read = CurrentTable();
    form.FormClose();
    for (int n = 2; n <= CHMax; ++n) {
      CHUrl[n] = "stale";
      CHTime[n] = -1;
    }
    form.IniReadSub();
    if (!(CurrentTable() == read)) return "saved table reads back differently";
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

// The lines of text, split at LF, CR LF or CR, as the settings reader takes them.
inline std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// Any bytes as a settings file, in whatever encoding, read and rewritten with one key of its
// own changed: the key reads back, and every other line keeps its text as the reader took it
// (valid UTF-8 as it is, anything else as the Japanese ANSI code page). Rewriting the same
// value again changes no byte.
inline std::string CheckSettingsRewrite(const std::string& path, std::string_view bytes) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return "cannot write " + path;
  }
  const std::string section = "NanoMiruFuzz", key = "Owned", value = " a value, \"quoted\" ";
  try {
    {
      TIniFile file(path);
      if (!file.ReadFailure().empty()) return {};
      file.WriteString(section, key, value);
      file.UpdateFile();
    }
    const std::string rewritten = FileBytes(path);
    if (TIniFile(path).ReadString(section, key, "") != value) return "the key does not read back";
    std::string text(bytes);
    if (!IsValidUtf8(text)) text = Cp932ToUtf8(text);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // Lines the rewrite may own: the key's and its section's.
    const auto owned = [&](const std::string& line) {
      std::string trimmed = line;
      trimmed.erase(0, trimmed.find_first_not_of(" \t"));
      const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
          return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        });
        return s;
      };
      const std::string name = lower(trimmed);
      return name.starts_with(lower(key)) || name.starts_with("[" + lower(section)) ||
             trimmed.empty();
    };
    std::vector<std::string> before = TextLines(text), after = TextLines(rewritten);
    std::erase_if(before, owned);
    std::erase_if(after, owned);
    if (before != after) return "a line the rewrite does not own changed";
    {
      TIniFile again(path);
      again.WriteString(section, key, value);
      again.UpdateFile();
    }
    if (FileBytes(path) != rewritten) return "writing the same value again changed the file";
  } catch (const Error&) {
    // A file that cannot be taken is refused as a whole; that is an answer.
  } catch (const std::exception& error) {
    return std::string("throws: ") + error.what();
  }
  return {};
}

}  // namespace fuzz_checks
