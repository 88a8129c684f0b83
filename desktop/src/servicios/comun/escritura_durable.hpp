#pragma once
// The two steps every file the program writes whole and keeps across a crash
// goes through: all its bytes handed to the kernel, then (after the file's
// own fsync and its rename into place) the folder synced, so the new name
// survives a power cut as well as the bytes it points at.
//
// Thread safety: free functions keeping no state; two threads may use them on
// different descriptors and folders at once.
#include <filesystem>
#include <string_view>

namespace velmora {

// Writes every byte of `bytes` to `fd`, again after an interrupted or short
// write. 0 when all are written, else the errno of the failed write (EIO for
// a write that took nothing and gave no error).
[[nodiscard]] int escribir_todo(int fd, std::string_view bytes);

// Syncs the folder `carpeta` (again after an interruption), making the names
// just created or renamed in it durable. A folder that cannot be opened or
// synced is left as it is: the file is in place all the same.
void sincronizar_carpeta(const std::filesystem::path& carpeta);

}  // namespace velmora
