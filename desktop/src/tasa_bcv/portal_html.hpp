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
// The parser's time is not linear either: its work is the page's length
// times the depth of its stack of open elements. A page is therefore
// measured first (`medir_forma`) and not parsed when it would hold more
// elements or open them deeper than `LimitesMarcado` allows; within those
// limits the parse takes a bounded amount of work whatever the machine.
//
// Thread safety: a document is used by one thread at a time; distinct
// documents may be parsed and read on different threads at once.
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "tasa_bcv/portal_forma.hpp"

struct GumboInternalNode;
struct GumboInternalOutput;

namespace velmora {

class DocumentoHtml {
 public:
  // Live bytes the parser may hold at once by default: some fifty times what
  // a dense page of the largest accepted size needs.
  static constexpr std::size_t kLimiteMemoria = std::size_t{256} << 20;

  // `html` must be UTF-8 (the parser reads it so). None when its shape
  // passes `limites`, or when the parse needs more than `limite_memoria`
  // bytes at once.
  [[nodiscard]] static std::optional<DocumentoHtml> parsear(
      std::string_view html, const LimitesMarcado& limites = {},
      std::size_t limite_memoria = kLimiteMemoria);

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
