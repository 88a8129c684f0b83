#include "tasa_bcv/portal_html.hpp"

#include <gumbo.h>

#include <csetjmp>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <utility>

#include "models/fallo_interno.hpp"

namespace velmora {

// Owns every block the parser allocates, with its size, so that the parse can
// be bounded and the whole tree freed without walking it.
struct DocumentoHtml::Arena {
  std::unordered_map<void*, std::size_t> bloques;
  std::size_t vivos = 0;
  std::size_t limite = 0;
  std::jmp_buf salida;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (auto& [bloque, tamano] : bloques) std::free(bloque);
  }

  // The parser reads a null block as memory and would crash, so no path
  // returns one: over the limit the parse is left, a failed allocation is
  // the process's end.
  static void* reservar(void* datos, std::size_t tamano) {
    auto* arena = static_cast<Arena*>(datos);
    if (tamano > arena->limite - arena->vivos) std::longjmp(arena->salida, 1);
    void* bloque = std::malloc(tamano == 0 ? 1 : tamano);
    if (bloque == nullptr) fallo_interno("sin memoria para el arbol HTML");
    try {
      arena->bloques.emplace(bloque, tamano);
    } catch (const std::bad_alloc&) {
      fallo_interno("sin memoria para el arbol HTML");
    }
    arena->vivos += tamano;
    return bloque;
  }

  static void liberar(void* datos, void* bloque) {
    if (bloque == nullptr) return;
    auto* arena = static_cast<Arena*>(datos);
    auto it = arena->bloques.find(bloque);
    if (it == arena->bloques.end()) fallo_interno("bloque HTML ajeno al arbol");
    arena->vivos -= it->second;
    arena->bloques.erase(it);
    std::free(bloque);
  }

  // Kept apart from any object with a destructor: the long jump out of the
  // parser lands in this frame and must skip only the parser's own C frames.
  static GumboOutput* parsear(Arena& arena, const GumboOptions* opciones, std::string_view html) {
    if (setjmp(arena.salida) != 0) return nullptr;
    return gumbo_parse_with_options(opciones, html.data(), html.size());
  }
};

std::optional<DocumentoHtml> DocumentoHtml::parsear(std::string_view html,
                                                    const LimitesMarcado& limites,
                                                    std::size_t limite_memoria) {
  if (!medir_forma(html, limites).dentro) return std::nullopt;
  auto arena = std::make_unique<Arena>();
  arena->limite = limite_memoria;
  GumboOptions opciones = kGumboDefaultOptions;
  opciones.allocator = &Arena::reservar;
  opciones.deallocator = &Arena::liberar;
  opciones.userdata = arena.get();
  // Parse errors are of no use here and would cost memory per fault.
  opciones.max_errors = 0;
  GumboOutput* salida = Arena::parsear(*arena, &opciones, html);
  if (salida == nullptr) return std::nullopt;
  return DocumentoHtml(std::move(arena), salida);
}

DocumentoHtml::DocumentoHtml(std::unique_ptr<Arena> arena, GumboInternalOutput* salida)
    : arena_(std::move(arena)), salida_(salida) {}

DocumentoHtml::DocumentoHtml(DocumentoHtml&&) noexcept = default;
DocumentoHtml& DocumentoHtml::operator=(DocumentoHtml&&) noexcept = default;
DocumentoHtml::~DocumentoHtml() = default;

const GumboInternalNode* DocumentoHtml::raiz() const {
  return salida_->document;
}

}  // namespace velmora
