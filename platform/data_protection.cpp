/*
 * Encrypts byte strings with a single secret key and opens them again, keeping that key in a file
 * and, once loaded, in one mutex-guarded state. ProtectData and UnprotectData both get the key
 * from LoadKey, which reads the file, checks its owner, mode and folder, and makes a new key if
 * the caller allows it. A successful load is kept for the life of the process, while a missing or
 * refused file is looked at again on the next call. Each caller works on its own copy of the key
 * and wipes it when done.
 */
#include "platform/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/sync.h"
#include "platform/user_folders.h"

namespace platform {
namespace {

constexpr std::uint8_t kMagic[4] = {'R', 'P', 'D', '1'};
constexpr std::size_t kKeyIdSize = 8;
// With libsodium's 24-byte nonce this is 4 + 8 + 24 = 36: the key id starts at offset 4, the nonce
// at 12, the ciphertext at 36. Stored values depend on these offsets.
constexpr std::size_t kHeaderSize = sizeof(kMagic) + kKeyIdSize + crypto_secretbox_NONCEBYTES;

using Key = std::array<std::uint8_t, crypto_secretbox_KEYBYTES>;
using KeyId = std::array<std::uint8_t, kKeyIdSize>;

struct KeyState {
  Mutex mutex;
  std::string overridePath GUARDED_BY(mutex);
  std::optional<Key> key GUARDED_BY(mutex);  // loaded once per key file
  std::string problem GUARDED_BY(mutex);     // why the key file was last refused
};

KeyState& State() {
  static KeyState state;
  return state;
}

// sodium_init returns 1 when the library was set up before, so anything not negative is success.
// The answer is remembered, so a failure also lasts until the process ends.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// An empty folder is passed on as an empty path, on which LoadKey gives up; otherwise the path
// would become "/protection.key".
std::string DefaultKeyFile() {
  const std::string folder = UserFolder(UserFolderKind::kConfig);
  return folder.empty() ? folder : folder + "/protection.key";
}

// The mask drops the file type bits: 0100644 gives "0644". At most four octal digits remain, so
// the buffer suffices.
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a key file that others could read or replace is not used; empty when
// it is fine.
std::string Refusal(const std::string& path, const struct stat& file) {
  const uid_t user = geteuid();
  if (!S_ISREG(file.st_mode)) return "it is not a regular file";
  if (file.st_uid != user)
    return "it is owned by uid " + std::to_string(file.st_uid) + ", not by this user (uid " +
           std::to_string(user) + ")";
  // 0640 & 077 is 040, so such a file is refused; 0600 gives 0 and passes.
  if ((file.st_mode & 077) != 0)
    return "its mode " + ModeText(file.st_mode) +
           " lets group or others at it (chmod 600 it and make a new key if others read it)";
  const std::string folder = FolderOf(path);
  struct stat dir;
  if (stat(folder.c_str(), &dir) != 0) return "its folder " + folder + " cannot be examined";
  // Root may own the folder as well, since root could replace the file anyway.
  if (dir.st_uid != user && dir.st_uid != 0)
    return "its folder " + folder + " is owned by uid " + std::to_string(dir.st_uid);
  // Whoever can write to the folder can rename or remove the key file whatever its own mode is.
  // The sticky bit makes no difference here: 1777 is refused too.
  if ((dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "its folder " + folder + " (mode " + ModeText(dir.st_mode) +
           ") can be written by group or others";
  return {};
}

// The key of path; nullopt when there is none or it is refused, and then
// *refusal says why when it is refused.
std::optional<Key> ReadKeyFile(const std::string& path, std::string* refusal) {
  // O_NOFOLLOW turns a symbolic link at the last step into ELOOP, and O_NONBLOCK keeps a FIFO
  // without a writer from blocking the open before Refusal can reject it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // ENOENT leaves *refusal empty, and that is how LoadKey tells a file it may create from one it
    // must leave alone.
    if (errno == ELOOP)
      *refusal = "it is a symbolic link";
    else if (errno != ENOENT)
      *refusal = std::string("it cannot be read (") + std::strerror(errno) + ")";
    return std::nullopt;
  }
  Key key{};
  struct stat st;
  // The open descriptor is examined, not the path, so the checks apply to the very file that is
  // read below even if the name is changed meanwhile.
  bool ok = fstat(fd, &st) == 0;
  if (ok) *refusal = Refusal(path, st);
  ok = ok && refusal->empty();
  if (ok && st.st_size != static_cast<off_t>(key.size())) {
    *refusal = "it holds " + std::to_string(st.st_size) + " bytes, not a key of " +
               std::to_string(key.size());
    ok = false;
  }
  ok = ok && read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  close(fd);
  if (!ok) {
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
  }
  return key;
}

// Writes a new key beside the key file and links it into place, so two
// processes starting together agree on one key.
std::optional<Key> CreateKeyFile(const std::string& path, std::string* refusal) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
    return std::nullopt;
  Key key;
  randombytes_buf(key.data(), key.size());
  std::string temp = path + ".new." + std::to_string(getpid());
  // A file left by an earlier process with the same pid would make the O_EXCL open below fail.
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  // The bytes are synced before the link gives them their final name, so that name does not appear
  // ahead of its content.
  bool written =
      write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
  close(fd);
  // link fails when path exists, where rename would overwrite a key that other values may already
  // depend on.
  bool linked = written && link(temp.c_str(), path.c_str()) == 0;
  unlink(temp.c_str());
  // The local copy is no longer needed: the key is read back from path, through the same checks as
  // any other key file.
  sodium_memzero(key.data(), key.size());
  if (!written) return std::nullopt;
  if (!linked && errno != EEXIST) return std::nullopt;
  return ReadKeyFile(path, refusal);  // ours, or the one another process linked first
}

std::string PathOf(const KeyState& state) REQUIRES(state.mutex) {
  return state.overridePath.empty() ? DefaultKeyFile() : state.overridePath;
}

// The key, read once; a key file that is refused is read again next time,
// so that mending it needs no restart.
std::optional<Key> LoadKey(bool create, bool* refused = nullptr) {
  // The early returns leave *refused untouched, so the caller must set it to false beforehand.
  if (!SodiumReady()) return std::nullopt;
  KeyState& state = State();
  LockGuard lock(state.mutex);
  if (state.key) return state.key;
  std::string path = PathOf(state);
  if (path.empty()) return std::nullopt;
  std::string refusal;
  state.key = ReadKeyFile(path, &refusal);
  // A refused file is never replaced: CreateKeyFile links, it never
  // overwrites.
  if (!state.key && refusal.empty() && create) state.key = CreateKeyFile(path, &refusal);
  // Rewritten after each read of the file, so a good or absent key file clears an earlier
  // complaint.
  state.problem = refusal.empty() ? std::string() : "key file " + path + " refused: " + refusal;
  if (refused) *refused = !refusal.empty();
  return state.key;
}

// The id is the first 8 bytes of an unkeyed BLAKE2b hash of the key. It stands in clear in each
// protected value and names the key without containing any of it.
KeyId KeyIdOf(const Key& key) {
  std::array<std::uint8_t, crypto_generichash_BYTES> hash;
  crypto_generichash(hash.data(), hash.size(), key.data(), key.size(), nullptr, 0);
  KeyId id;
  std::memcpy(id.data(), hash.data(), id.size());
  return id;
}

}  // namespace

Bytes ProtectData(const Bytes& plain) {
  std::optional<Key> key = LoadKey(true);
  if (!key) return {};
  // Five plain bytes give 36 + 16 + 5 = 57; an empty input still gives 52, so an empty result can
  // only mean failure.
  Bytes value(kHeaderSize + crypto_secretbox_MACBYTES + plain.size());
  std::memcpy(value.data(), kMagic, sizeof(kMagic));
  KeyId id = KeyIdOf(*key);
  std::memcpy(value.data() + sizeof(kMagic), id.data(), id.size());
  std::uint8_t* nonce = value.data() + sizeof(kMagic) + kKeyIdSize;
  // A nonce must not repeat under one key. A fresh random one per call also makes equal inputs
  // give different values.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(value.data() + kHeaderSize, plain.data(), plain.size(), nonce, key->data());
  sodium_memzero(key->data(), key->size());
  return value;
}

UnprotectResult UnprotectData(const Bytes& protectedValue, Bytes* plain) {
  if (!IsProtectedData(protectedValue)) return UnprotectResult::NotProtected;
  bool refused = false;
  // No key is created here: a new one could not open a value that already exists.
  std::optional<Key> key = LoadKey(false, &refused);
  if (!key) return refused ? UnprotectResult::KeyRefused : UnprotectResult::NoKey;
  UnprotectResult result = UnprotectResult::Ok;
  KeyId id = KeyIdOf(*key);
  // Anything under 52 bytes cannot hold header and authentication tag. Testing this first keeps
  // the id comparison inside the buffer and the size subtraction below from wrapping around.
  if (protectedValue.size() < kHeaderSize + crypto_secretbox_MACBYTES) {
    result = UnprotectResult::Tampered;
  } else if (std::memcmp(protectedValue.data() + sizeof(kMagic), id.data(), id.size()) != 0) {
    result = UnprotectResult::WrongKey;
  } else {
    const std::uint8_t* nonce = protectedValue.data() + sizeof(kMagic) + kKeyIdSize;
    const std::size_t cipherSize = protectedValue.size() - kHeaderSize;
    Bytes out(cipherSize - crypto_secretbox_MACBYTES);
    // The tag is verified before anything is handed out, so *plain keeps its old content on
    // failure. With a null plain the call just checks the value.
    if (crypto_secretbox_open_easy(out.data(), protectedValue.data() + kHeaderSize, cipherSize,
                                   nonce, key->data()) != 0) {
      result = UnprotectResult::Tampered;
    } else if (plain != nullptr) {
      *plain = std::move(out);
    }
  }
  sodium_memzero(key->data(), key->size());
  return result;
}

bool IsProtectedData(const Bytes& value) {
  return value.size() >= sizeof(kMagic) && std::memcmp(value.data(), kMagic, sizeof(kMagic)) == 0;
}

std::string KeyFilePath() {
  KeyState& state = State();
  LockGuard lock(state.mutex);
  return PathOf(state);
}

std::string KeyFileProblem() {
  KeyState& state = State();
  LockGuard lock(state.mutex);
  return state.problem;
}

void SetKeyFileForTests(const std::string& path) {
  KeyState& state = State();
  LockGuard lock(state.mutex);
  state.overridePath = path;
  state.problem.clear();
  // Resetting the optional does not clear its bytes, hence the wipe. Without the reset LoadKey
  // would go on returning the key of the previous path.
  if (state.key) sodium_memzero(state.key->data(), state.key->size());
  state.key.reset();
}

}  // namespace platform
