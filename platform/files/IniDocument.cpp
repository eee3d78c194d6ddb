#include "platform/files/IniDocument.h"

#include <algorithm>

#include "platform/Error.h"

namespace {

constexpr std::string_view kBlanks = " \t\v\f";

std::string_view Trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The value the reader takes from the text after a key's "=".
std::string_view ReadValue(std::string_view text) {
  const std::string_view value = Trimmed(text);
  // Without the size check a lone quote would match itself as both ends.
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return quoted ? value.substr(1, value.size() - 2) : value;
}

// value as it must stand after "=" for ReadValue to give it back.
std::string Spelled(std::string_view value) {
  // Reading strips one outer pair only, so inner quotes need no escape: "x" with its quotes is
  // stored as ""x"" and comes back whole.
  if (ReadValue(value) == value) return std::string(value);
  std::string quoted;
  quoted.reserve(value.size() + 2);
  return quoted.append(1, '"').append(value).append(1, '"');
}

// One line of the text: its content runs from begin to end, its line end (CR LF, LF or CR) up to
// next, where the next line starts.
struct Line {
  std::size_t begin;
  std::size_t end;
  std::size_t next;
};

Line LineAt(std::string_view text, std::size_t begin) {
  const std::size_t end = text.find_first_of("\r\n", begin);
  if (end == std::string_view::npos) return {begin, text.size(), text.size()};
  const bool crlf = text.compare(end, 2, "\r\n") == 0;
  return {begin, end, end + (crlf ? 2 : 1)};
}

bool EndsInLineEnd(std::string_view text) {
  return text.ends_with('\n') || text.ends_with('\r');
}

// Text: a line that is neither blank nor a comment, but holds no "=" (the reader skips it).
enum class LineKind { Blank, Section, Key, Text };

struct ParsedLine {
  LineKind kind;
  std::string_view name;  // of a section or a key
  std::string_view rest;  // after a key's "="
};

ParsedLine Parse(std::string_view line) {
  const std::string_view content = Trimmed(line);
  if (content.empty() || content.front() == ';' || content.front() == '#') {
    return {LineKind::Blank, {}, {}};
  }
  if (content.front() == '[') {
    // A "[" without "]" is no header: "[a=1" falls through and becomes the key "[a". Text after
    // the "]" is ignored.
    const std::size_t close = content.find(']');
    if (close != std::string_view::npos) {
      return {LineKind::Section, Trimmed(content.substr(1, close - 1)), {}};
    }
  }
  // The first "=" splits the line, so "a=b=c" gives a the value "b=c". A ";" after it is part of
  // the value.
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) return {LineKind::Text, {}, {}};
  return {LineKind::Key, Trimmed(content.substr(0, equals)), content.substr(equals + 1)};
}

ParsedLine ParseAt(std::string_view text, const Line& line) {
  return Parse(text.substr(line.begin, line.end - line.begin));
}

// Where the lines of the first section named name lie: from the line after its header up to the
// next header.
struct Body {
  std::size_t begin;
  std::size_t end;
};

std::optional<Body> FindSection(std::string_view text, std::string_view name) {
  std::optional<Body> body;
  for (std::size_t at = 0; at < text.size();) {
    const Line line = LineAt(text, at);
    const ParsedLine parsed = ParseAt(text, line);
    if (parsed.kind == LineKind::Section) {
      // Any header closes the body, even one of the same name, so a repeated section is not
      // searched.
      if (body) {
        body->end = line.begin;
        return body;
      }
      if (SameName(parsed.name, name)) body = Body{line.next, text.size()};
    }
    at = line.next;
  }
  return body;
}

bool EndsInBlankLine(std::string_view text) {
  if (!EndsInLineEnd(text)) return false;
  Line last = LineAt(text, 0);
  while (last.next < text.size()) last = LineAt(text, last.next);
  return Trimmed(text.substr(last.begin, last.end - last.begin)).empty();
}

// The line end the text's first line has, which lines added to it take; LF for a text of one line.
std::string_view FirstLineEnd(std::string_view text) {
  const Line first = LineAt(text, 0);
  return first.end == text.size() ? "\n" : text.substr(first.end, first.next - first.end);
}

// lineEnd as it must be written at `at` in text: a lone CR right before an LF, or a lone LF right
// after a CR, would read as one CR LF and join two lines into one.
std::string LineEndAt(std::string_view text, std::size_t at, std::string_view lineEnd) {
  const bool crBefore = at > 0 && text[at - 1] == '\r';
  const bool lfAfter = at < text.size() && text[at] == '\n';
  if ((lineEnd == "\r" && lfAfter) || (lineEnd == "\n" && crBefore)) return "\r\n";
  return std::string(lineEnd);
}

}  // namespace

void IniDocument::Load(std::string_view text) {
  text_ = text;
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
  const std::optional<Body> body = FindSection(text_, section);
  if (!body) return std::nullopt;
  for (std::size_t at = body->begin; at < body->end;) {
    const Line line = LineAt(text_, at);
    const ParsedLine parsed = ParseAt(text_, line);
    if (parsed.kind == LineKind::Key && SameName(parsed.name, key)) {
      return std::string(ReadValue(parsed.rest));
    }
    at = line.next;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> IniDocument::Entries(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::optional<Body> body = FindSection(text_, section);
  if (!body) return entries;
  for (std::size_t at = body->begin; at < body->end;) {
    const Line line = LineAt(text_, at);
    const ParsedLine parsed = ParseAt(text_, line);
    if (parsed.kind == LineKind::Key) {
      entries.emplace_back(std::string(parsed.name), std::string(ReadValue(parsed.rest)));
    }
    at = line.next;
  }
  return entries;
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  for (const std::string_view part : {section, key, value}) {
    if (part.find_first_of("\r\n") != std::string_view::npos) {
      throw Error("改行を含む値は iniファイルに書き込めません");
    }
  }
  const std::string spelled = Spelled(value);
  const std::string lineEnd(FirstLineEnd(text_));
  const std::optional<Body> body = FindSection(text_, section);
  if (!body) {
    if (!text_.empty() && !EndsInLineEnd(text_)) text_ += lineEnd;
    if (!text_.empty() && !EndsInBlankLine(text_)) text_ += LineEndAt(text_, text_.size(), lineEnd);
    text_.append("[").append(section).append("]").append(lineEnd);
    text_.append(key).append("=").append(spelled).append(lineEnd);
    return;
  }
  std::size_t insertAt = body->begin;
  for (std::size_t at = body->begin; at < body->end;) {
    const Line line = LineAt(text_, at);
    const ParsedLine parsed = ParseAt(text_, line);
    if (parsed.kind == LineKind::Key && SameName(parsed.name, key)) {
      if (ReadValue(parsed.rest) == value) return;
      const std::string entry = std::string(parsed.name) + "=" + spelled;
      text_.replace(line.begin, line.end - line.begin, entry);
      return;
    }
    if (parsed.kind == LineKind::Key || parsed.kind == LineKind::Text) insertAt = line.next;
    at = line.next;
  }
  std::string entry;
  // The section's last line may be the text's last, without a line end.
  if (insertAt == text_.size() && !text_.empty() && !EndsInLineEnd(text_)) entry += lineEnd;
  entry.append(key).append("=").append(spelled).append(LineEndAt(text_, insertAt, lineEnd));
  text_.insert(insertAt, entry);
}
