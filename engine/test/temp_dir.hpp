#pragma once
// TempDir: a fresh folder under the system temporary folder for one test,
// removed with everything in it when the TempDir goes.
//
// Thread safety: path() may be read from any thread; the folder belongs to the
// test that made it.
#include <filesystem>
#include <string>

namespace kovra {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace kovra
