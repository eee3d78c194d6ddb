#include "platform/IniDocument.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <new>

namespace {

// True for a line holding a section header, a key or anything else the parser reads as data.
bool IsEntryLine(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && line[start] != ';' && line[start] != '#';
}

// Where the text after the last entry line begins.
std::size_t TailStart(std::string_view text) {
  std::size_t tail = 0;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    const std::size_t newline = text.find('\n', lineStart);
    const std::size_t lineEnd = newline == std::string_view::npos ? text.size() : newline + 1;
    if (IsEntryLine(text.substr(lineStart, lineEnd - lineStart))) tail = lineEnd;
    lineStart = lineEnd;
  }
  return tail;
}

// The lines of text with LF line ends, blank lines at its end left out, and all blank lines
// when keepBlankLines is false.
std::string CommentBlock(std::string_view text, bool keepBlankLines) {
  std::string block;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    const std::size_t newline = text.find('\n', lineStart);
    const std::size_t lineEnd = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (keepBlankLines || line.find_first_not_of(" \t") != line.npos) {
      block.append(line).append("\n");
    }
    lineStart = lineEnd;
  }
  const std::size_t lastText = block.find_last_not_of(" \t\n");
  if (lastText == std::string::npos) return {};
  block.resize(block.find('\n', lastText) + 1);
  return block;
}

}  // namespace

struct IniDocument::Entries {
  Entries() : ini(/*a_bIsUtf8=*/true, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false) {
    ini.SetSpaces(false);
  }
  CSimpleIniA ini;
};

IniDocument::IniDocument() : entries_(std::make_unique<Entries>()) {}

IniDocument::~IniDocument() = default;

void IniDocument::Load(std::string_view text) {
  entries_ = std::make_unique<Entries>();
  const std::size_t tailStart = TailStart(text);
  // The parser drops comments with no entry after them. A file of nothing but comments gives
  // them to it as one block, which it keeps as the file's heading; any other file keeps them
  // after its last entry.
  if (tailStart == 0) {
    const std::string heading = CommentBlock(text, /*keepBlankLines=*/false);
    commentsAfter_.clear();
    if (entries_->ini.LoadData(heading) < 0) throw std::bad_alloc();
    return;
  }
  commentsAfter_ = CommentBlock(text.substr(tailStart), /*keepBlankLines=*/true);
  if (entries_->ini.LoadData(text.data(), tailStart) < 0) throw std::bad_alloc();
}

std::optional<std::string> IniDocument::Value(const std::string& section,
                                              const std::string& key) const {
  const char* value = entries_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void IniDocument::SetValue(const std::string& section, const std::string& key,
                           const std::string& value) {
  if (entries_->ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0) {
    throw std::bad_alloc();
  }
}

std::string IniDocument::Text() const {
  std::string text;
  if (entries_->ini.Save(text) < 0) throw std::bad_alloc();
  return text + commentsAfter_;
}
