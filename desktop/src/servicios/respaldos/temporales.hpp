#pragma once
// The temporary files the backup work leaves in a folder when its process is
// killed, and their removal.
//
// A backup file (and the copy a restore keeps of the store) is written under
// "{name}.tmp-{pid}-{n}" beside its name and renamed at its end
// (db/respaldo_escritor.hpp); an upload goes to ".subida-{pid}-XXXXXX" in the
// backup folder until it has restored (archivos.hpp). {pid} is the writing
// process's id in decimal digits, {n} a decimal attempt number, XXXXXX six
// characters mkostemp chose. A kill between the open and the rename leaves
// such a file, as large as what was written of the backup.
//
// Only those names are ever removed, and only when the process they name is
// not this one and is no longer running: a temporary of this run belongs to
// work under way, and one of another program that is running (two shops'
// automatic backups may share a folder) is that program's. A process id
// that was given again to a running process keeps its file until that
// process ends.
//
// Thread safety: free functions; removing a file another caller removed is
// no error.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace velmora {

// The process id a temporary name of the backup work carries, or none for
// any other name.
[[nodiscard]] std::optional<pid_t> proceso_de_temporal(std::string_view nombre);

// Removes from `carpeta` the regular files named as temporaries of an earlier
// run (see above); how many went. A folder that cannot be read removes
// nothing.
std::size_t quitar_temporales_de_otras_corridas(const std::filesystem::path& carpeta);

}  // namespace velmora
