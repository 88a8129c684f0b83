// CRC-32 by carry-less multiplication: the input is folded 64 bytes at a time
// into four 128-bit lanes, the lanes into one, and the remaining 64 bits are
// reduced to the 32-bit remainder (Barrett). The folding constants are powers
// of x modulo the reflected polynomial. What is left under 16 bytes, and every
// input on a processor without the instructions, goes to zlib.

#include "crc32.hpp"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kovra {

namespace {

// Below this a table is as fast as setting up the folds.
constexpr std::size_t kFoldMin = 64;

std::uint32_t crc32_table(std::uint32_t crc, const std::uint8_t* data, std::size_t len) {
  return static_cast<std::uint32_t>(::crc32_z(crc, data, len));
}

#if defined(__x86_64__)

// One 128-bit lane folded over the next 16 bytes of input.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold16(__m128i acc, __m128i next,
                                                               __m128i k) {
  const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

// `state` is the running remainder (not complemented); len >= 64 and a
// multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc32_fold(const std::uint8_t* buf,
                                                                  std::size_t len,
                                                                  std::uint32_t state) {
  alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};

  auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  __m128i x1 = load(buf + 0x00);
  __m128i x2 = load(buf + 0x10);
  __m128i x3 = load(buf + 0x20);
  __m128i x4 = load(buf + 0x30);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  buf += 64;
  len -= 64;

  while (len >= 64) {
    x1 = fold16(x1, load(buf + 0x00), x0);
    x2 = fold16(x2, load(buf + 0x10), x0);
    x3 = fold16(x3, load(buf + 0x20), x0);
    x4 = fold16(x4, load(buf + 0x30), x0);
    buf += 64;
    len -= 64;
  }

  // Four lanes into one.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = fold16(x1, x2, x0);
  x1 = fold16(x1, x3, x0);
  x1 = fold16(x1, x4, x0);
  while (len >= 16) {
    x1 = fold16(x1, load(buf), x0);
    buf += 16;
    len -= 16;
  }

  // 128 bits to 64.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_srli_si128(x1, 8);
  x1 = _mm_xor_si128(x1, x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, x3);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);

  // Barrett reduction to 32 bits.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_and_si128(x1, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
  x2 = _mm_and_si128(x2, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool has_fold() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t len) {
#if defined(__x86_64__)
  if (len >= kFoldMin && has_fold()) {
    const std::size_t folded = len & ~std::size_t{15};
    crc = ~crc32_fold(data, folded, ~crc);
    data += folded;
    len -= folded;
  }
#endif
  if (len == 0) return crc;
  return crc32_table(crc, data, len);
}

}  // namespace kovra
