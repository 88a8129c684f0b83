#pragma once
// The engine's file layer: every file and folder operation of the engine goes
// through an Env, so that tests can put a fault-injecting one in its place
// (engine/test/fault_env.hpp). The operating-system implementation is
// Env::posix().
//
// Errors are IoErrors as the system reported them ("<text> (os error N)").
// File::read_at and File::write_at may transfer fewer bytes than asked; the
// loops read_exact_at and write_all_at turn an early end into the engine's own
// "failed to fill whole buffer" / "failed to write whole buffer".
//
// Thread safety: an Env may be used from any number of threads at once. A File
// may be read and written at distinct positions from several threads at once
// (positional I/O, no shared cursor); closing it is the owner's business.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kovra/io_error.hpp"

namespace kovra {

template <class T>
using IoResult = std::expected<T, IoError>;

struct OpenOptions {
  bool read = false;
  bool write = false;
  bool create = false;      // create the file when it is absent
  bool create_new = false;  // create it, failing when it exists already
  bool truncate = false;    // cut an existing file to length 0

  static OpenOptions read_only() { return {.read = true}; }
  static OpenOptions read_write_create() { return {.read = true, .write = true, .create = true}; }
};

class File {
 public:
  virtual ~File() = default;

  // Reads up to buf.size() bytes at `offset`; 0 means end of file.
  [[nodiscard]] virtual IoResult<std::size_t> read_at(std::span<std::uint8_t> buf,
                                                      std::uint64_t offset) = 0;
  // Writes up to buf.size() bytes at `offset`; returns how many were written.
  [[nodiscard]] virtual IoResult<std::size_t> write_at(std::span<const std::uint8_t> buf,
                                                       std::uint64_t offset) = 0;
  // Makes written data durable (fdatasync): contents and the length.
  [[nodiscard]] virtual IoResult<void> sync_data() = 0;
  // Makes data and every piece of metadata durable (fsync).
  [[nodiscard]] virtual IoResult<void> sync_all() = 0;
  [[nodiscard]] virtual IoResult<std::uint64_t> len() = 0;
  [[nodiscard]] virtual IoResult<void> set_len(std::uint64_t len) = 0;
  // Takes an exclusive lock on the whole file without waiting. The lock
  // belongs to this open file: a second open of the same file, in this process
  // or another, cannot take it, and it lasts until this File is closed (or
  // the process ends). A refusal is the system's WouldBlock error.
  [[nodiscard]] virtual IoResult<void> try_lock_exclusive() = 0;

  // The path the file was opened with.
  virtual const std::filesystem::path& path() const = 0;
};

// Reads exactly buf.size() bytes at `offset`, "failed to fill whole buffer"
// when the file ends first.
[[nodiscard]] IoResult<void> read_exact_at(File& file, std::span<std::uint8_t> buf,
                                           std::uint64_t offset);
// Reads up to buf.size() bytes at `offset`, fewer only at the end of the file;
// the count read.
[[nodiscard]] IoResult<std::size_t> read_up_to(File& file, std::span<std::uint8_t> buf,
                                               std::uint64_t offset);
// Writes all of `buf` at `offset`, "failed to write whole buffer" when a write
// accepts no bytes.
[[nodiscard]] IoResult<void> write_all_at(File& file, std::span<const std::uint8_t> buf,
                                          std::uint64_t offset);
// Reads the whole file from offset 0.
[[nodiscard]] IoResult<std::vector<std::uint8_t>> read_all(File& file);

class Env {
 public:
  virtual ~Env() = default;

  [[nodiscard]] virtual IoResult<std::unique_ptr<File>> open(const std::filesystem::path& path,
                                                             const OpenOptions& options) = 0;
  // Creates the folder and every missing parent; an existing folder is fine.
  [[nodiscard]] virtual IoResult<void> create_dir_all(const std::filesystem::path& path) = 0;
  // Replaces `to` atomically when it exists.
  [[nodiscard]] virtual IoResult<void> rename(const std::filesystem::path& from,
                                              const std::filesystem::path& to) = 0;
  [[nodiscard]] virtual IoResult<void> remove_file(const std::filesystem::path& path) = 0;
  // Removes a folder with everything in it; a missing folder is fine.
  [[nodiscard]] virtual IoResult<void> remove_dir_all(const std::filesystem::path& path) = 0;
  // The names in a folder (without "." and ".."), sorted.
  [[nodiscard]] virtual IoResult<std::vector<std::string>> list_dir(
      const std::filesystem::path& path) = 0;
  // Makes the folder's entries (creations, renames, removals) durable.
  [[nodiscard]] virtual IoResult<void> sync_dir(const std::filesystem::path& path) = 0;
  // True when the file system can report the path's metadata.
  virtual bool path_exists(const std::filesystem::path& path) = 0;

  // The operating system's file layer, shared by the whole process.
  static const std::shared_ptr<Env>& posix();
};

}  // namespace kovra
