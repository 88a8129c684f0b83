#pragma once
// Random identifiers: version-4 UUIDs in their 36-character text form
// (8-4-4-4-12 lower-case hexadecimal digits), as the ids of new records.
//
// Thread safety: callable from any thread (as `llenar_aleatorio_para_ids`).
#include <expected>
#include <string>

namespace velmora {

// 122 random bits from the randomness seam's reserve for identifiers
// (`llenar_aleatorio_para_ids`, models/aleatorio.hpp) with the version (4) and
// variant (10xx) bits set. Fails only when the source gives no
// bytes; the error text names the cause.
[[nodiscard]] std::expected<std::string, std::string> nuevo_uuid_v4();

}  // namespace velmora
