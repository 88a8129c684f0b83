/*
 * Moves whole files between disk and memory through binary streams, so bytes pass untranslated;
 * writing truncates first, so a shorter image leaves no old tail behind.
 */
#include "file_bytes.hpp"

#include <fstream>
#include <iterator>

namespace kovra {

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kovra
