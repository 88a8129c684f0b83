/*
 * Renders a pointer as text, for example Blob(0, 7) or Inline(42).
 */
#include "pagecache/disk_pointer.hpp"

namespace kovra {

std::string DiskPointer::to_string() const {
  if (blob_) return fmt::format("Blob({}, {})", lid_, *blob_);
  return fmt::format("Inline({})", lid_);
}

}  // namespace kovra
