#include "storage/day_manifest.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/files.h"
#include "storage/sha256.h"

namespace storage {
namespace {

// "<channel folder>/<file>", as a manifest line names a piece.
std::string ListedName(const std::string& channel, const std::string& file) {
  std::string name = channel;
  name += '/';
  name += file;
  return name;
}

// Gives the same path for a folder with and without its trailing backslash, as callers pass both
// forms.
std::string FolderPath(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

// Adds to *text what it reads. An empty file is a success with nothing added, which is how an
// empty manifest differs from an absent one.
bool ReadWhole(const std::string& path, std::string* text) {
  platform::File file;
  if (!file.Open(path, platform::File::Mode::Read)) return false;
  char buffer[65536];
  for (;;) {
    const std::int64_t n = file.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<std::size_t>(n));
  }
}

// A line feed ends a line rather than separating two, so "a\nb\n" and "a\nb" both give "a" and
// "b", and an empty text gives no lines. An empty line in the middle is kept and left to the
// parser to refuse.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// "<channel>/<file>", split at the first slash (folder names hold none).
bool SplitName(const std::string& name, std::string* channel, std::string* file) {
  const std::size_t slash = name.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == name.size()) return false;
  *channel = name.substr(0, slash);
  *file = name.substr(slash + 1);
  return true;
}

// Appends text to the file, creating it; *created when it did not exist.
bool Append(const std::string& path, const std::string& text, bool sync, bool* created) {
  platform::File file;
  *created = false;
  if (!file.Open(path, platform::File::Mode::ReadWrite)) {
    if (!file.Open(path, platform::File::Mode::CreateNew)) return false;
    *created = true;
  }
  if (file.Seek(0, platform::File::Origin::End) < 0 || !file.Write(text.data(), text.size()))
    return false;
  // Syncing the data does not cover the folder's entry of a new file; *created tells the caller
  // that the folder needs a sync as well.
  if (sync && !file.SyncData()) return false;
  return file.Close();
}

// Writes text under a temporary name and puts it in place of path.
bool Replace(const std::string& path, const std::string& text, bool sync) {
  const std::string temporary = path + ".new";
  // A temporary file left by an interrupted run would make CreateNew fail.
  platform::DeleteFile(temporary);
  platform::File file;
  if (!file.Open(temporary, platform::File::Mode::CreateNew)) return false;
  // The data is synced before the file takes over the name, so that the name does not come to
  // stand for contents that are not yet on disk.
  bool ok = file.Write(text.data(), text.size()) && (!sync || file.SyncData());
  // Close comes first in the expression so that the file is closed even when writing failed,
  // before it is renamed or deleted.
  ok = file.Close() && ok;
  if (!ok || !platform::ReplaceFile(temporary, path)) {
    platform::DeleteFile(temporary);
    return false;
  }
  return true;
}

// Both members hold the same names, each once. Whoever changes one must change the other: Render
// looks up each name of order with at(), which throws if it is missing.
struct Listed {
  std::vector<std::string> order;  // names in order of their last line
  std::map<std::string, std::string> value;
};

// Lines that do not parse are skipped. A repeated name moves to the place of its last line and
// takes that value: lines for a, b, a give the order b, a with the second value of a. An absent
// file gives an empty list.
Listed ReadListed(const std::string& path, bool* present) {
  Listed listed;
  std::string text;
  *present = ReadWhole(path, &text);
  for (const std::string& line : Lines(text)) {
    std::string first;
    std::string name;
    if (!ParseManifestLine(line, &first, &name)) continue;
    if (listed.value.count(name) != 0)
      listed.order.erase(std::find(listed.order.begin(), listed.order.end(), name));
    listed.order.push_back(name);
    listed.value[name] = first;
  }
  return listed;
}

std::string Render(const Listed& listed) {
  std::string text;
  for (const std::string& name : listed.order) text += ManifestLine(listed.value.at(name), name);
  return text;
}

// Rewrites one file of the pair without the names given, or with name's
// value changed; absent files stay absent unless a value is added.
bool Rewrite(const std::string& path, const std::vector<std::string>& drop, const std::string& name,
             const std::string& value, bool sync) {
  bool present = false;
  Listed listed = ReadListed(path, &present);
  for (const std::string& gone : drop) {
    if (listed.value.erase(gone) != 0)
      listed.order.erase(std::find(listed.order.begin(), listed.order.end(), gone));
  }
  // A changed name goes to the end, where an appended line would have put it. An empty name means
  // that nothing is added.
  if (!name.empty()) {
    if (listed.value.count(name) != 0)
      listed.order.erase(std::find(listed.order.begin(), listed.order.end(), name));
    listed.order.push_back(name);
    listed.value[name] = value;
  }
  // Removing from a list that does not exist is a success and must not create one: an empty hash
  // file would make the folder look as if it had a manifest.
  if (!present && name.empty()) return true;
  return Replace(path, Render(listed), sync);
}

// Reads and parses the whole list, so adding a piece takes longer as the folder fills.
bool HasName(const std::string& path, const std::string& name) {
  bool present = false;
  return ReadListed(path, &present).value.count(name) != 0;
}

}  // namespace

bool IsWorkFileName(const std::string& name) {
  return !name.empty() && name[0] == '~';
}

std::string ManifestLine(const std::string& hexOrLength, const std::string& name) {
  std::string escaped;
  bool special = false;
  for (const char c : name) {
    if (c == '\\') {
      escaped += "\\\\";
      special = true;
    } else if (c == '\n') {
      escaped += "\\n";
      special = true;
    } else if (c == '\r') {
      escaped += "\\r";
      special = true;
    } else {
      escaped += c;
    }
  }
  // The leading backslash tells the parser whether to undo escapes; without it a backslash in the
  // name is taken literally.
  return (special ? "\\" : "") + hexOrLength + "  " + escaped + "\n";
}

// Used for both lists, since decimal digits are hex digits too; the stricter test for a length is
// in ReadManifest. *first and *name may already be changed when it returns false.
bool ParseManifestLine(const std::string& line, std::string* first, std::string* name) {
  std::string text = line;
  // Accepts lists saved with CR LF line ends. A carriage return that belongs to the name is not
  // lost, as ManifestLine writes it as "\r" in two characters.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  const bool escaped = !text.empty() && text[0] == '\\';
  if (escaped) text.erase(0, 1);
  // The first gap is the right one because the first field holds no blanks: "ab  x  y" gives "ab"
  // and the name "x  y".
  const std::size_t gap = text.find("  ");
  if (gap == std::string::npos || gap == 0) return false;
  *first = text.substr(0, gap);
  if (!std::all_of(first->begin(), first->end(), [](unsigned char c) { return std::isxdigit(c); }))
    return false;
  const std::string raw = text.substr(gap + 2);
  name->clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (!escaped || raw[i] != '\\') {
      name->push_back(raw[i]);
      continue;
    }
    // A backslash with nothing after it is half an escape, so the line is refused.
    if (++i == raw.size()) return false;
    if (raw[i] == '\\') {
      name->push_back('\\');
    } else if (raw[i] == 'n') {
      name->push_back('\n');
    } else if (raw[i] == 'r') {
      name->push_back('\r');
    } else {
      return false;
    }
  }
  return !name->empty();
}

// Walks the hash list in its order. A length without a hash is ignored, and a hash without a
// usable length still gives an entry, with length left empty.
std::optional<std::vector<ManifestEntry>> ReadManifest(const std::string& serverFolder) {
  bool present = false;
  const Listed hashes = ReadListed(FolderPath(serverFolder, kManifestFileName), &present);
  if (!present) return std::nullopt;
  bool lengthsPresent = false;
  const Listed lengths = ReadListed(FolderPath(serverFolder, kLengthFileName), &lengthsPresent);
  std::vector<ManifestEntry> entries;
  for (const std::string& name : hashes.order) {
    ManifestEntry entry;
    if (!SplitName(name, &entry.channel, &entry.file)) continue;
    entry.sha256 = hashes.value.at(name);
    const auto length = lengths.value.find(name);
    // The largest number of 19 digits is below 2^64, so std::stoull cannot throw out of range
    // here. Hex letters, which the line parser lets through, are refused.
    if (length != lengths.value.end() && length->second.size() <= 19 &&
        std::all_of(length->second.begin(), length->second.end(),
                    [](unsigned char c) { return std::isdigit(c); }))
      entry.length = std::stoull(length->second);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Only the hash file is looked for. If it is there, nothing is read or hashed, so calling this
// before every piece is cheap.
bool EnsureManifest(const std::string& serverFolder, bool sync) {
  const std::string hashPath = FolderPath(serverFolder, kManifestFileName);
  if (platform::FileExists(hashPath)) return true;
  Listed hashes;
  Listed lengths;
  for (const platform::DirEntry& channel : platform::ListDirectory(serverFolder)) {
    if (!channel.isDirectory) continue;
    const std::string channelFolder = FolderPath(serverFolder, channel.name.c_str());
    for (const platform::DirEntry& file : platform::ListDirectory(channelFolder)) {
      if (file.isDirectory || IsWorkFileName(file.name)) continue;
      std::string hex;
      // One unreadable piece fails the whole call before either file is written, so no manifest
      // appears that silently leaves a piece out.
      if (!HashFile(FolderPath(channelFolder, file.name.c_str()), &hex)) return false;
      const std::string name = ListedName(channel.name, file.name);
      hashes.order.push_back(name);
      hashes.value[name] = hex;
      lengths.order.push_back(name);
      lengths.value[name] = std::to_string(file.size);
    }
  }
  // The hash file is written last because its presence marks the manifest as complete. If the run
  // stops between the two, the next call finds no hash file and builds both again.
  const bool ok = Replace(FolderPath(serverFolder, kLengthFileName), Render(lengths), sync) &&
                  Replace(hashPath, Render(hashes), sync);
  return ok && (!sync || platform::SyncDirectory(serverFolder));
}

// Cuts the path at its last two backslashes: "...\Shop\CH01\a.mp4" gives the folder "...\Shop",
// the channel "CH01" and the file "a.mp4". Names are compared exactly, including case. The
// manifest is read anew on each call.
std::string ListedSha256(const std::string& piecePath) {
  const std::size_t fileAt = piecePath.rfind('\\');
  // A backslash at 0 leaves no room for a channel, and fileAt - 1 below would wrap around.
  if (fileAt == std::string::npos || fileAt == 0) return {};
  const std::size_t channelAt = piecePath.rfind('\\', fileAt - 1);
  if (channelAt == std::string::npos) return {};
  const std::string channel = piecePath.substr(channelAt + 1, fileAt - channelAt - 1);
  const std::string file = piecePath.substr(fileAt + 1);
  const auto entries = ReadManifest(piecePath.substr(0, channelAt));
  if (!entries) return {};
  for (const ManifestEntry& entry : *entries)
    if (entry.channel == channel && entry.file == file) return entry.sha256;
  return {};
}

bool AppendManifestEntry(const std::string& serverFolder, const ManifestEntry& entry, bool sync) {
  const std::string name = ListedName(entry.channel, entry.file);
  const std::string hashPath = FolderPath(serverFolder, kManifestFileName);
  const std::string lengthPath = FolderPath(serverFolder, kLengthFileName);
  bool ok = true;
  bool created = false;
  // The length first: a listed piece then always has its length.
  if (entry.length) {
    const std::string length = std::to_string(*entry.length);
    // A name already listed cannot simply be appended: the old line would stay in the file, and
    // `sha256sum -c` would check the piece against both hashes.
    if (HasName(lengthPath, name)) {
      ok = Rewrite(lengthPath, {}, name, length, sync);
    } else {
      bool made = false;
      ok = Append(lengthPath, ManifestLine(length, name), sync, &made);
      created = made;
    }
  }
  if (!ok) return false;
  if (HasName(hashPath, name)) {
    ok = Rewrite(hashPath, {}, name, entry.sha256, sync);
    created = true;  // a new inode under the old name
  } else {
    bool made = false;
    ok = Append(hashPath, ManifestLine(entry.sha256, name), sync, &made);
    created = created || made;
  }
  // Lines appended to an existing file need no folder sync, which spares one for each ordinary
  // piece.
  if (ok && sync && created) ok = platform::SyncDirectory(serverFolder);
  return ok;
}

// Pairs that are not listed are ignored, so a removal can be repeated after a failure. If the hash
// list cannot be rewritten, the lengths are left untouched.
bool RemoveManifestEntries(const std::string& serverFolder,
                           const std::vector<std::pair<std::string, std::string>>& pieces,
                           bool sync) {
  std::vector<std::string> names;
  names.reserve(pieces.size());
  for (const auto& [channel, file] : pieces) names.push_back(ListedName(channel, file));
  // The hash line first: a length without one is never read.
  const bool ok = Rewrite(FolderPath(serverFolder, kManifestFileName), names, "", "", sync) &&
                  Rewrite(FolderPath(serverFolder, kLengthFileName), names, "", "", sync);
  return ok && (!sync || platform::SyncDirectory(serverFolder));
}

}  // namespace storage
