/*
 * Implements the engine's file layer on POSIX calls and adds loops that finish partial transfers.
 * An opened PosixEnv path becomes a PosixFile that owns one descriptor, and reads and writes pass
 * their own offset, so callers share no cursor. A failing call leaves its code in errno, which is
 * wrapped into an IoError before another call can overwrite it. The free functions at the end work
 * on any File, so they depend only on the results of read_at, write_at and len.
 */
#include "env.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kovra {
namespace {

std::unexpected<IoError> os_error(int code) {
  return std::unexpected(IoError::from_os(code));
}
// Call it directly after the failing system call, since any later library call may change errno.
std::unexpected<IoError> last_os_error() {
  return os_error(errno);
}
// On POSIX the std::filesystem functions report errno values, so the code converts like any other.
std::unexpected<IoError> from_error_code(const std::error_code& ec) {
  return os_error(ec.value());
}

// Owns fd_: copying is deleted so that two objects can't close the same descriptor. The path is
// kept only to be reported by path().
class PosixFile final : public File {
 public:
  PosixFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // Retries only when a signal interrupted the call before any byte moved. A short count is
  // returned as it is, and read_exact_at or read_up_to carries on from there.
  IoResult<std::size_t> read_at(std::span<std::uint8_t> buf, std::uint64_t offset) override {
    for (;;) {
      ssize_t n = ::pread(fd_, buf.data(), buf.size(), static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return last_os_error();
    }
  }

  IoResult<std::size_t> write_at(std::span<const std::uint8_t> buf, std::uint64_t offset) override {
    for (;;) {
      ssize_t n = ::pwrite(fd_, buf.data(), buf.size(), static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return last_os_error();
    }
  }

  IoResult<void> sync_data() override {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return last_os_error();
    }
    return {};
  }

  IoResult<void> sync_all() override {
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) return last_os_error();
    }
    return {};
  }

  IoResult<std::uint64_t> len() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return last_os_error();
    return static_cast<std::uint64_t>(st.st_size);
  }

  // Growing the file adds a range that reads as zeros; cutting it discards the bytes past the new
  // length.
  IoResult<void> set_len(std::uint64_t len) override {
    while (::ftruncate(fd_, static_cast<off_t>(len)) != 0) {
      if (errno != EINTR) return last_os_error();
    }
    return {};
  }

  IoResult<void> try_lock_exclusive() override {
    // flock locks belong to the open file description: another open of the
    // same file conflicts even inside this process, and closing some other
    // descriptor of the file does not drop the lock (unlike POSIX record
    // locks).
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return last_os_error();
    }
    return {};
  }

  const std::filesystem::path& path() const override { return path_; }

 private:
  int fd_;
  std::filesystem::path path_;
};

class PosixEnv final : public Env {
 public:
  IoResult<std::unique_ptr<File>> open(const std::filesystem::path& path,
                                       const OpenOptions& o) override {
    // Close-on-exec keeps the descriptor out of programs started by this process. An inherited
    // copy would share the open file description and so keep its flock lock alive after this File
    // is closed.
    int flags = O_CLOEXEC;
    if (o.read && o.write) {
      flags |= O_RDWR;
    } else if (o.write) {
      flags |= O_WRONLY;
    } else {
      flags |= O_RDONLY;
    }
    // create_new wins over create: O_EXCL turns an existing file into an EEXIST error instead of
    // opening it.
    if (o.create_new) {
      flags |= O_CREAT | O_EXCL;
    } else if (o.create) {
      flags |= O_CREAT;
    }
    if (o.truncate) flags |= O_TRUNC;
    int fd;
    do {
      // The mode applies only to a file created here, and the process umask takes bits away from
      // it.
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_os_error();
    return std::make_unique<PosixFile>(fd, path);
  }

  IoResult<void> create_dir_all(const std::filesystem::path& path) override {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return from_error_code(ec);
    return {};
  }

  IoResult<void> rename(const std::filesystem::path& from,
                        const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    return {};
  }

  IoResult<void> remove_file(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0) return last_os_error();
    return {};
  }

  IoResult<void> remove_dir_all(const std::filesystem::path& path) override {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return from_error_code(ec);
    return {};
  }

  IoResult<std::vector<std::string>> list_dir(const std::filesystem::path& path) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return last_os_error();
    std::vector<std::string> names;
    for (;;) {
      // readdir returns null both at the end and on failure, and leaves errno alone at the end.
      // Clearing it before each call is what tells the two apart.
      errno = 0;
      dirent* e = ::readdir(dir);
      if (e == nullptr) break;
      std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    // Saved before closedir, which may set errno itself.
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return os_error(err);
    // readdir gives no particular order, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
  }

  IoResult<void> sync_dir(const std::filesystem::path& path) override {
    int fd;
    do {
      // O_DIRECTORY makes the open fail when the path is not a folder.
      fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_os_error();
    int rc;
    do {
      rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // Kept across close for the error below. After a successful fsync the value may be stale, so
    // rc decides the outcome, not err.
    const int err = errno;
    ::close(fd);
    if (rc != 0) return os_error(err);
    return {};
  }

  bool path_exists(const std::filesystem::path& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }
};

}  // namespace

// For example, 3 bytes asked from a file of 2: the first read gives 2, the second starts at offset
// 2, gives 0 and ends in the error. An empty buffer succeeds without a read.
IoResult<void> read_exact_at(File& file, std::span<std::uint8_t> buf, std::uint64_t offset) {
  while (!buf.empty()) {
    auto n = file.read_at(buf, offset);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(IoError::unexpected_eof());
    buf = buf.subspan(*n);
    offset += *n;
  }
  return {};
}

IoResult<std::size_t> read_up_to(File& file, std::span<std::uint8_t> buf, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto n = file.read_at(buf.subspan(done), offset + done);
    if (!n) {
      // PosixFile retries interruptions itself; this covers other File implementations that report
      // them. Neither done nor the offset has moved, so the same read is repeated.
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(n.error());
    }
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

IoResult<void> write_all_at(File& file, std::span<const std::uint8_t> buf, std::uint64_t offset) {
  while (!buf.empty()) {
    auto n = file.write_at(buf, offset);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(IoError::write_zero());
    buf = buf.subspan(*n);
    offset += *n;
  }
  return {};
}

IoResult<std::vector<std::uint8_t>> read_all(File& file) {
  auto len = file.len();
  if (!len) return std::unexpected(len.error());
  // The reported length is only a first guess at the size; the loop settles the real one.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(*len));
  std::size_t got = 0;
  // The file may change length meanwhile; read until a read returns nothing.
  for (;;) {
    // A read into an empty span returns 0 and would pass for the end of the file, so there must be
    // room before each read. A file of 64 bytes fills the buffer, grows it to 4160, reads 0 and is
    // cut back to 64.
    if (got == out.size()) out.resize(out.size() + 4096);
    auto n = file.read_at(std::span(out).subspan(got), got);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  out.resize(got);
  return out;
}

const std::shared_ptr<Env>& Env::posix() {
  // Built on the first call; C++ makes this initialization safe when several threads arrive
  // together.
  static const std::shared_ptr<Env> env = std::make_shared<PosixEnv>();
  return env;
}

}  // namespace kovra
