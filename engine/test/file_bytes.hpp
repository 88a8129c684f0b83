#pragma once
// A file's bytes read or written whole, by the tests that damage, compare or
// take apart a store's files on disk.
//
// Thread safety: plain functions; a file must not change while it is read.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kovra {

// Every byte of the file at `path`; none when it cannot be read.
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);

// The file at `path` made to hold exactly `bytes`.
void write_file_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kovra
