/*
 * Turns INI text into a list of raw lines with lookup tables beside it, edits it line by line, and
 * answers profile queries from it. The tables hold positions in sections_ and in each section's
 * entries, so they fit only the parse that built them, and Set parses its own text again after an
 * edit. The profile readers reach a file through DocumentFor, which loads and parses it anew on
 * each call, so nothing is cached and a change on disk shows at the next query.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/debug_output.h"
#include "platform/paths.h"
#include "platform/printable_text.h"
#include "platform/text.h"

namespace platform {
namespace {

// Returns a view into the argument. Two characters are needed for a pair, so a value that is one
// lone quote stays as it is.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return value;
}

// Reads at most limit + 1 bytes, so a file that grows while it is read is
// still caught.
bool ReadAtMost(int fd, std::size_t limit, std::string* content) {
  content->clear();
  char chunk[65536];
  // A file of exactly limit bytes still gets one more read, which has to report the end; bytes
  // found there push content past limit, and that is how the caller knows the file is too large.
  while (content->size() <= limit) {
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    content->append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// The document of file for the GetPrivateProfile* calls: a file that cannot
// be used counts as missing, and why is said once per file and reason.
std::optional<IniDocument> DocumentFor(std::string_view file) {
  std::string error;
  bool missing = false;
  std::optional<IniDocument> document = LoadIniFile(file, &error, &missing);
  if (!document && !missing) {
    // Never destroyed: threads may still read settings while the process exits.
    static auto* mutex = new std::mutex;
    static auto* told = new std::set<std::string>;
    // The whole message is the key of the set, so the same file is reported again if it later
    // fails for another reason.
    const std::string text =
        PrintableText("INI file " + MapPath(file) + " not read: " + error) + "\r\n";
    std::lock_guard lock(*mutex);
    if (told->insert(text).second) OutputDebugString(text);
  }
  return document;
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view content) {
  IniDocument doc;
  // Kept aside for Text(). Left in place, these bytes would hide a '[' at the start of the first
  // line.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") {
    doc.byteOrderMark_ = content.substr(0, 3);
    content.remove_prefix(3);
  }
  // "a" and "a\n" both split into the single line "a"; this flag is what tells them apart when the
  // text is rebuilt.
  doc.endsWithLineEnd_ = !content.empty() && content.back() == '\n';
  // Both pointers aim into vectors that grow with each header, so they are set again after every
  // push there.
  Section* current = nullptr;
  std::unordered_map<std::string, std::size_t>* keys = nullptr;
  int lineNumber = 0;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    doc.lines_.emplace_back(content.substr(0, end));
    std::string_view line = Trim(doc.lines_.back());
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      // Without a ']' the find gives npos and the name runs to the end of the line: "[ Open" is
      // named "Open".
      name = Trim(name.substr(0, name.find(']')));
      doc.sections_.push_back(Section{std::string(name), lineNumber, {}});
      doc.keyIndex_.emplace_back();
      // emplace leaves an existing name alone, so a repeated header gets its own Section but
      // lookups stay with the first. sections_ and keyIndex_ grow together and share one index.
      doc.firstByName_.emplace(Lower(name), doc.sections_.size() - 1);
      current = &doc.sections_.back();
      keys = &doc.keyIndex_.back();
      continue;
    }
    if (current == nullptr) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    // The index stored is that of the entry about to be added. A repeated key fails to insert and
    // adds no entry; its line survives in lines_ only.
    if (keys->emplace(Lower(key), current->entries.size()).second)
      current->entries.push_back(
          Entry{std::string(key), std::string(Unquote(Trim(line.substr(equals + 1)))), lineNumber});
  }
  return doc;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
  auto it = firstByName_.find(Lower(Trim(name)));
  return it == firstByName_.end() ? nullptr : &sections_[it->second];
}

// Null means that section or key is absent; a key with nothing after '=' gives a pointer to an
// empty string. The pointer is into this document and does not outlive it or a successful Set.
const std::string* IniDocument::FindValue(std::string_view section, std::string_view key) const {
  auto it = firstByName_.find(Lower(Trim(section)));
  if (it == firstByName_.end()) return nullptr;
  const auto& keys = keyIndex_[it->second];
  auto entry = keys.find(Lower(Trim(key)));
  if (entry == keys.end()) return nullptr;
  return &sections_[it->second].entries[entry->second].value;
}

// All checks come before the first change to lines_, so a refusal leaves the document as it was.
bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  auto readsBack = [](std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos && Trim(text) == text;
  };
  if (!readsBack(section) || section.find(']') != std::string_view::npos) return false;
  if (key.empty() || !readsBack(key) || key.find('=') != std::string_view::npos ||
      key.front() == ';' || key.front() == '[')
    return false;
  if (!readsBack(value) || Unquote(value) != value) return false;

  // A line keeps the end it had; new lines take the file's first line's.
  const bool crlf = !lines_.empty() && !lines_.front().empty() && lines_.front().back() == '\r';
  const std::string setting = std::string(key) + "=" + std::string(value);
  auto withEnd = [](const std::string& text, bool cr) { return cr ? text + "\r" : text; };
  if (const Section* found = FindSection(section)) {
    const std::size_t index = static_cast<std::size_t>(found - sections_.data());
    const auto& keys = keyIndex_[index];
    if (auto entry = keys.find(Lower(key)); entry != keys.end()) {
      // Entry lines count from 1, hence the - 1. The line is rebuilt whole, so the old spelling
      // and blanks go: " language = 936 \r" becomes "Language=918\r".
      std::string& line = lines_[static_cast<std::size_t>(found->entries[entry->second].line - 1)];
      line = withEnd(setting, !line.empty() && line.back() == '\r');
    } else {
      // The header's line counts from 1, so as an offset from begin() it already points just
      // behind the header.
      lines_.insert(lines_.begin() + found->line, withEnd(setting, crlf));
    }
  } else {
    // A last line without '\n' has no '\r' either; it needs one now that another line follows it.
    if (crlf && !endsWithLineEnd_ && !lines_.empty()) lines_.back() += '\r';
    lines_.push_back(withEnd("[" + std::string(section) + "]", crlf));
    lines_.push_back(withEnd(setting, crlf));
    endsWithLineEnd_ = true;
  }
  *this = Parse(Text());
  return true;
}

std::string IniDocument::Text() const {
  std::string text = byteOrderMark_;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  if (endsWithLineEnd_) text += '\n';
  return text;
}

ReplaceResult IniDocument::Save(std::string_view file) const {
  return ReplaceFile(MapPath(file), Text());
}

std::optional<IniDocument> LoadIniFile(std::string_view file, std::string* error, bool* missing) {
  if (missing) *missing = false;
  auto fail = [&](const std::string& why) -> std::optional<IniDocument> {
    if (error) *error = why;
    return std::nullopt;
  };
  // Non-blocking, so that a FIFO put in its place cannot hold the open.
  const int fd = open(MapPath(file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // Saved at once, since later calls may overwrite errno.
    const int openError = errno;
    if (missing) *missing = openError == ENOENT || openError == ENOTDIR;
    return fail(std::strerror(openError));
  }
  struct stat st;
  std::string content;
  std::string why;
  // Asks the open descriptor, not the path, so the file checked is the one read. st is looked at
  // only when the call succeeded.
  const bool statFailed = fstat(fd, &st) != 0;
  if (!statFailed && !S_ISREG(st.st_mode))
    why = "not a regular file";
  else if (statFailed || !ReadAtMost(fd, kMaxIniFileSize, &content))
    why = std::strerror(errno);
  else if (content.size() > kMaxIniFileSize)
    why = "larger than " + std::to_string(kMaxIniFileSize) + " bytes";
  // Comes after why is built, because close may change errno.
  close(fd);
  if (!why.empty()) return fail(why);
  return IniDocument::Parse(content);
}

std::size_t GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, char* buffer, std::size_t size,
                                    std::string_view file) {
  if (buffer == nullptr || size == 0) return 0;
  std::string value = ReadProfileString(section, key, defaultValue, file);
  // size is at least 1 here, so the subtraction cannot wrap. "2052" with size 3 gives n = 2 and
  // the buffer "20".
  std::size_t n = std::min(value.size(), size - 1);
  std::copy_n(value.data(), n, buffer);
  buffer[n] = '\0';
  return n;
}

std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::string_view file) {
  std::optional<IniDocument> document = DocumentFor(file);
  const std::string* value = document ? document->FindValue(section, key) : nullptr;
  return value ? *value : std::string(defaultValue);
}

int ProfileIntOf(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Wraps on overflow, as the Windows conversion does.
  std::uint32_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    result = result * 10u + static_cast<std::uint32_t>(c - '0');
  }
  // Negating the unsigned value avoids signed overflow: 7 becomes 4294967289, which converts to
  // -7.
  if (negative) result = 0u - result;
  return static_cast<int>(result);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         std::string_view file) {
  std::optional<IniDocument> document = DocumentFor(file);
  const std::string* value = document ? document->FindValue(section, key) : nullptr;
  // An empty value takes the default, while a text without leading digits, such as "abc", converts
  // to 0.
  if (!value || value->empty()) return defaultValue;
  return ProfileIntOf(*value);
}

std::vector<std::pair<std::string, std::string>> ReadProfileSection(std::string_view section,
                                                                    std::string_view file) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::optional<IniDocument> document = DocumentFor(file);
  const IniDocument::Section* found = document ? document->FindSection(section) : nullptr;
  if (found)
    for (const auto& entry : found->entries) entries.emplace_back(entry.key, entry.value);
  return entries;
}

std::vector<std::string> ReadProfileSectionNames(std::string_view file) {
  std::vector<std::string> names;
  std::optional<IniDocument> document = DocumentFor(file);
  if (!document) return names;
  // Taken by reference because the test compares addresses: a section is listed only if a lookup
  // of its name leads back to that very element. Unnamed "[]" sections are left out.
  for (const auto& section : document->Sections())
    if (!section.name.empty() && document->FindSection(section.name) == &section)
      names.push_back(section.name);
  return names;
}

}  // namespace platform
