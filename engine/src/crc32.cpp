// CRC-32 by carry-less multiplication: the input is folded 64 bytes at a time
// into four 128-bit lanes (256 bytes at a time into sixteen first, where the
// processor has 512-bit carry-less multiplication), the lanes into one, then
// 16 bytes at a time; a last piece under 16 bytes is folded in as the end of a
// 16-byte block that reaches back into what came before, and the 128-bit
// remainder is reduced to 32 bits
// (Barrett). The folding constants are powers of x modulo the reflected
// polynomial. An input of 4 to 15 bytes is one such block padded with leading
// zeros (which change no remainder). Shorter inputs, and every input on a
// processor without the instructions, go to zlib.

#include "crc32.hpp"

#include <zlib.h>

#include <cstring>

#if defined(__x86_64__)
// g++ 12 at -O3 reports the deliberately undefined source operand of its own
// AVX-512 broadcast and extract intrinsics as used uninitialized; the warning
// points into this header, so it is silenced for the header alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace kovra {

namespace {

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

// Byte shuffles for a shift of n bytes: 16 bytes at kShift + 16 + n move a
// lane n bytes down (towards lower addresses), at kShift + n they move it
// 16 - n bytes up; a 0x80 entry gives a zero byte.
alignas(16) constexpr std::uint8_t kShift[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

alignas(16) constexpr std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
alignas(16) constexpr std::uint64_t poly[] = {0x01db710641, 0x01f7011641};

__attribute__((target("pclmul,sse4.1"))) inline __m128i load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folding by 256 bytes, for the wide lanes below.
alignas(16) constexpr std::uint64_t k2048[] = {0x011542778a, 0x01322d1430};

// Processors with 512-bit carry-less multiplication fold four times as many
// bytes per step.
bool has_wide_fold() {
  static const bool has = __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("vpclmulqdq");
  return has;
}

// Four 128-bit lanes at once, each folded over its next 16 bytes.
__attribute__((target("avx512f,avx512vl,vpclmulqdq"))) inline __m512i fold64(__m512i acc,
                                                                            __m512i next,
                                                                            __m512i k) {
  const __m512i lo = _mm512_clmulepi64_epi128(acc, k, 0x00);
  const __m512i hi = _mm512_clmulepi64_epi128(acc, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

// fold_start below for len >= 256: sixteen lanes take 256 bytes a step, are
// folded into four (one 64-byte block), which take the 64-byte blocks left,
// and the four into one. What is left is under 64 bytes.
__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) __attribute__((noinline))
__m128i fold_start_wide(const std::uint8_t*& buf, std::size_t& len, std::uint32_t state) {
  __m512i z0 = _mm512_loadu_si512(buf + 0x00);
  __m512i z1 = _mm512_loadu_si512(buf + 0x40);
  __m512i z2 = _mm512_loadu_si512(buf + 0x80);
  __m512i z3 = _mm512_loadu_si512(buf + 0xC0);
  z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(state))));
  buf += 256;
  len -= 256;
  const __m512i k256 =
      _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(k2048)));
  while (len >= 256) {
    z0 = fold64(z0, _mm512_loadu_si512(buf + 0x00), k256);
    z1 = fold64(z1, _mm512_loadu_si512(buf + 0x40), k256);
    z2 = fold64(z2, _mm512_loadu_si512(buf + 0x80), k256);
    z3 = fold64(z3, _mm512_loadu_si512(buf + 0xC0), k256);
    buf += 256;
    len -= 256;
  }
  const __m512i k64 =
      _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(k1k2)));
  z0 = fold64(z0, z1, k64);
  z0 = fold64(z0, z2, k64);
  z0 = fold64(z0, z3, k64);
  while (len >= 64) {
    z0 = fold64(z0, _mm512_loadu_si512(buf), k64);
    buf += 64;
    len -= 64;
  }
  const __m128i k16 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  __m128i x1 = _mm512_castsi512_si128(z0);
  x1 = fold16(x1, _mm512_extracti32x4_epi32(z0, 1), k16);
  x1 = fold16(x1, _mm512_extracti32x4_epi32(z0, 2), k16);
  x1 = fold16(x1, _mm512_extracti32x4_epi32(z0, 3), k16);
  return x1;
}

// The 32-bit remainder of a 128-bit one, which the data so far left in `x1`.
__attribute__((target("pclmul,sse4.1"))) inline std::uint32_t reduce128(__m128i x1) {
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  // 128 bits to 64.
  __m128i x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  const __m128i x3 = _mm_setr_epi32(~0, 0, ~0, 0);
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

// The first blocks of an input of len >= 16 bytes, with the running remainder
// `state` (not complemented) taken in: 64 bytes at a time into four lanes merged
// into one, or a single block when len < 64. `buf` and `len` move past what was
// taken; what is left is under 64 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold_start(const std::uint8_t*& buf,
                                                                   std::size_t& len,
                                                                   std::uint32_t state) {
  if (len >= 256 && has_wide_fold()) return fold_start_wide(buf, len, state);
  __m128i x0;
  __m128i x1;
  if (len >= 64) {
    x1 = load16(buf + 0x00);
    __m128i x2 = load16(buf + 0x10);
    __m128i x3 = load16(buf + 0x20);
    __m128i x4 = load16(buf + 0x30);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(state)));
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    len -= 64;

    while (len >= 64) {
      x1 = fold16(x1, load16(buf + 0x00), x0);
      x2 = fold16(x2, load16(buf + 0x10), x0);
      x3 = fold16(x3, load16(buf + 0x20), x0);
      x4 = fold16(x4, load16(buf + 0x30), x0);
      buf += 64;
      len -= 64;
    }

    // Four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold16(x1, x2, x0);
    x1 = fold16(x1, x3, x0);
    x1 = fold16(x1, x4, x0);
  } else {
    x1 = _mm_xor_si128(load16(buf), _mm_cvtsi32_si128(static_cast<int>(state)));
    buf += 16;
    len -= 16;
  }
  return x1;
}

// The lane `x1` folded over the `len` bytes at `buf`. A last piece under 16
// bytes reaches back into the 16 bytes before it, which must lie in memory
// right before `buf + len` and have been folded in already.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold_rest(__m128i x1,
                                                                  const std::uint8_t* buf,
                                                                  std::size_t len) {
  const std::uint8_t* const end = buf + len;
  const __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  while (len >= 16) {
    x1 = fold16(x1, load16(buf), x0);
    buf += 16;
    len -= 16;
  }
  if (len > 0) {
    // The remainder so far followed by the last `len` bytes is the same
    // polynomial as the first `len` bytes of x1 (with leading zeros) followed by
    // a block of x1's other bytes and the last bytes: that block is folded in.
    const __m128i up = load16(kShift + len);
    const __m128i down = load16(kShift + 16 + len);
    const __m128i head = _mm_shuffle_epi8(x1, up);
    const __m128i block = _mm_blendv_epi8(_mm_shuffle_epi8(x1, down), load16(end - 16), down);
    x1 = fold16(head, block, x0);
  }
  return x1;
}

// `state` is the running remainder (not complemented); len >= 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc32_fold(const std::uint8_t* buf,
                                                                  std::size_t len,
                                                                  std::uint32_t state) {
  const __m128i x1 = fold_start(buf, len, state);
  return reduce128(fold_rest(x1, buf, len));
}

// The remainder of `first` then `second` (second.size() <= kJoinMax, first at
// least 32 bytes) from the initial all-ones state: the bulk of `first` is
// folded in place, and its last 16 to 31 bytes are joined with `second` in one
// small block of memory, so that the two pieces take a single reduction.
constexpr std::size_t kJoinMax = 64;
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc32_fold_joined(
    std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  const std::size_t keep = 16 + first.size() % 16;
  std::size_t bulk = first.size() - keep;  // a multiple of 16, at least 16
  const std::uint8_t* p = first.data();
  __m128i x1 = fold_start(p, bulk, ~0u);
  x1 = fold_rest(x1, p, bulk);
  alignas(16) std::uint8_t joined[31 + kJoinMax];
  std::memcpy(joined, first.data() + first.size() - keep, keep);
  if (!second.empty()) std::memcpy(joined + keep, second.data(), second.size());
  return reduce128(fold_rest(x1, joined, keep + second.size()));
}

// `state` as above; 4 <= len < 16: one block of leading zeros and the input,
// with the state in the input's first four bytes.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc32_short(const std::uint8_t* buf,
                                                                   std::size_t len,
                                                                   std::uint32_t state) {
  alignas(16) std::uint8_t block[16] = {};
  std::memcpy(block + 16 - len, buf, len);
  std::uint32_t first;
  std::memcpy(&first, block + 16 - len, 4);
  first ^= state;
  std::memcpy(block + 16 - len, &first, 4);
  return reduce128(_mm_load_si128(reinterpret_cast<const __m128i*>(block)));
}

bool has_fold() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t len) {
#if defined(__x86_64__)
  if (len >= 4 && has_fold()) {
    return len >= 16 ? ~crc32_fold(data, len, ~crc) : ~crc32_short(data, len, ~crc);
  }
#endif
  if (len == 0) return crc;
  return crc32_table(crc, data, len);
}

std::uint32_t crc32_joined(std::span<const std::uint8_t> first,
                           std::span<const std::uint8_t> second) {
#if defined(__x86_64__)
  if (first.size() >= 32 && second.size() <= kJoinMax && has_fold()) {
    return ~crc32_fold_joined(first, second);
  }
#endif
  return crc32_update(crc32_update(0, first.data(), first.size()), second.data(), second.size());
}

}  // namespace kovra
