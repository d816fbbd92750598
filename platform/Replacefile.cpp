/*
 * Replaces a file by writing a new one beside it and renaming that over the old name, so a reader
 * opening the path finds either the old contents or the new, not a half-written mix.
 * ReplaceFileContents runs the whole sequence: MakeFileBeside, the write, then ReplaceFileWith for
 * mode, sync and rename. Symbolic links are resolved first, which keeps the link and puts the new
 * file in its target's folder. RemoveLeftoverFiles deletes temporary files that an interrupted run
 * left behind. Faults set for tests can make the write, the sync or the rename fail.
 */
#include "platform/Replacefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex g_faultsMutex;
ReplaceFaults g_faults;

ReplaceFaults CurrentFaults() {
  std::lock_guard<std::mutex> guard(g_faultsMutex);
  return g_faults;
}

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/", so the result can always be
// opened as a folder name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names, symbolic links followed; the path itself when it
// does not exist yet.
std::string TargetOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string target(real);
      std::free(real);
      return target;
    }
  }
  return path;
}

// The permission bits of a file created now (0666 less the umask). umask can
// only be read by setting it, so the pair runs under a lock.
mode_t CreationMode() {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  // With a umask of 027 this is 0666 & ~027 = 0640.
  return 0666 & ~mask;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A negative failAfter means no limit. With 10 and 25 bytes to write, the chunks are cut so that
// exactly 10 go out, and the next round fails as a full disk would. write may take less than it
// was offered, hence the loop.
bool WriteAll(int fd, std::string_view bytes, long failAfter) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t chunk = bytes.size() - done;
    if (failAfter >= 0) {
      if (done >= static_cast<std::size_t>(failAfter)) {
        errno = ENOSPC;
        return false;
      }
      chunk = std::min(chunk, static_cast<std::size_t>(failAfter) - done);
    }
    const ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFile(const std::string& path, std::string_view bytes, long failAfter) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes, failAfter);
  // close stands first so that it runs even after a failed write; its own error also counts, since
  // some file systems report a lost write only there.
  return ::close(fd) == 0 && ok;
}

}  // namespace

std::optional<std::string> MakeFileBeside(const std::string& nearPath) {
  if (nearPath.empty() || nearPath.back() == '/') return std::nullopt;
  const std::string target = TargetOf(nearPath);
  // "saves/a.dat" gives "saves/.a.dat.XXXXXX", and mkstemp fills in the X's in place. Being in the
  // same folder keeps the later rename within one file system, where it can work.
  std::string pattern = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return std::nullopt;
  ::fchmod(fd, CreationMode());
  ::close(fd);
  return pattern;
}

bool ReplaceFileWith(const std::string& fresh, const std::string& target) {
  if (fresh.empty() || target.empty()) return false;
  const ReplaceFaults faults = CurrentFaults();
  const std::string real = TargetOf(target);
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) {
    // The new file takes over the old one's permission bits before the rename, so the name never
    // shows other ones. When there is no old file, fresh keeps the mode it has.
    if (S_ISDIR(st.st_mode) || ::chmod(fresh.c_str(), st.st_mode & 07777) != 0) return false;
  }
  // The data must reach the disk before the name points to it; after a crash the name could
  // otherwise lead to an empty or partial file.
  if (faults.failSync || !SyncPath(fresh, O_RDONLY)) return false;
  if (faults.failRename || ::rename(fresh.c_str(), real.c_str()) != 0) return false;
  // The rename itself lasts only once the folder is on the disk too.
  SyncPath(FolderOf(real), O_RDONLY | O_DIRECTORY);
  return true;
}

bool ReplaceFileContents(const std::string& nativePath, std::string_view bytes) {
  if (nativePath.empty()) return false;
  struct stat old {};
  // A missing file passes, as it is about to be created. Folders, devices and pipes are refused,
  // because the rename would put a regular file in their place.
  if (::stat(TargetOf(nativePath).c_str(), &old) == 0 && !S_ISREG(old.st_mode)) return false;

  const std::optional<std::string> fresh = MakeFileBeside(nativePath);
  if (!fresh) return false;
  const bool ok = WriteFile(*fresh, bytes, CurrentFaults().failWriteAfter) &&
                  ReplaceFileWith(*fresh, nativePath);
  // After success the temporary name is already gone through the rename, so only a failure has
  // something to delete.
  if (!ok) ::unlink(fresh->c_str());
  return ok;
}

int RemoveLeftoverFiles(const std::string& nativePath) {
  if (nativePath.empty() || nativePath.back() == '/') return 0;
  const std::string target = TargetOf(nativePath);
  const std::string folder = FolderOf(target);
  // MakeFileBeside's names: "." + name + "." + six letters or digits.
  const std::string prefix = "." + NameOf(target) + ".";
  const auto isLeftover = [&prefix](const char* entry) {
    const std::string_view name(entry);
    // For "a.dat" the prefix ".a.dat." has 7 characters, so only names of exactly 13 go on to the
    // letter check.
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
  };
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isLeftover(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat st {};
    // lstat does not follow links, so a symbolic link with a matching name is left alone.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
      ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool RenameFile(const std::string& nativePath, const std::string& newPath) {
  if (nativePath.empty() || newPath.empty()) return false;
  if (::rename(nativePath.c_str(), newPath.c_str()) != 0) return false;
  // A failed sync does not change the result, because the rename has already taken place.
  SyncPath(FolderOf(newPath), O_RDONLY | O_DIRECTORY);
  return true;
}

void SetReplaceFaultsForTesting(const ReplaceFaults& faults) {
  std::lock_guard<std::mutex> guard(g_faultsMutex);
  g_faults = faults;
}

}  // namespace platform
