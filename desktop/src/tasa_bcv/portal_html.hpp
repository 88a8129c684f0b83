#pragma once
// `DocumentoHtml`: a whole HTML page parsed into a document tree by the HTML5
// parsing rules (gumbo), with the parser's memory bounded.
//
// The HTML5 rules let a small hostile page grow a huge tree: every unclosed
// formatting element is cloned again at each new paragraph, so some 70 KB of
// markup asks for gigabytes. Every allocation of the parser therefore goes
// through an arena of this document that counts the live bytes; when a parse
// would pass `limite_memoria`, it is abandoned (the parser's frames are left
// with a long jump from inside its allocator; everything it had allocated
// belongs to the arena and is freed with it) and `parsear` gives no document.
// The same arena frees the finished tree in one sweep, so a deeply nested
// tree is never released by recursion.
//
// The parser's time is not linear either: every start tag of a block element
// and every character under an open formatting element walks the whole stack
// of open elements, so 100,000 unclosed <div> (0.5 MB) take half a minute. A
// parse given a `PresupuestoCpu` is therefore also abandoned when the
// thread's CPU time passes that budget: a timer on the thread's CPU clock
// sends this thread a signal (`kSenalCpu`), whose handler leaves the parser by
// the same long jump, or, when the parser is inside the arena's allocator,
// marks the parse so that the allocator leaves on its way out.
//
// Thread safety: a document is used by one thread at a time; distinct
// documents may be parsed and read on different threads at once.
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "tasa_bcv/presupuesto_cpu.hpp"

struct GumboInternalNode;
struct GumboInternalOutput;

namespace velmora {

class DocumentoHtml {
 public:
  // Live bytes the parser may hold at once by default: some fifty times what
  // a dense page of the largest accepted size needs.
  static constexpr std::size_t kLimiteMemoria = std::size_t{256} << 20;

  // `html` must be UTF-8 (the parser reads it so). None when the parse needs
  // more than `limite_memoria` bytes at once, or when `cpu` is given and is
  // spent before the parse ends (or the timer that watches it cannot be had).
  [[nodiscard]] static std::optional<DocumentoHtml> parsear(
      std::string_view html, std::size_t limite_memoria = kLimiteMemoria,
      const PresupuestoCpu* cpu = nullptr);

  // The real-time signal that ends a parse over its CPU budget; its handler
  // is installed on the first such parse and only ever acts on the thread
  // whose parse armed the timer.
  [[nodiscard]] static int senal_cpu();

  DocumentoHtml(DocumentoHtml&&) noexcept;
  DocumentoHtml& operator=(DocumentoHtml&&) noexcept;
  ~DocumentoHtml();

  // The document node: its children are the doctype, comments and <html>.
  [[nodiscard]] const GumboInternalNode* raiz() const;

 private:
  struct Arena;
  DocumentoHtml(std::unique_ptr<Arena> arena, GumboInternalOutput* salida);

  std::unique_ptr<Arena> arena_;
  GumboInternalOutput* salida_;
};

}  // namespace velmora
