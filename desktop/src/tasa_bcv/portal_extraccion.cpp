#include "tasa_bcv/portal_extraccion.hpp"

#include <gumbo.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "models/recortar.hpp"
#include "tasa_bcv/portal_html.hpp"
#include "tasa_bcv/portal_monto.hpp"

namespace velmora {
namespace {

// Steps that the search of the boxes may take, per node and text byte of the
// page, beyond a fixed allowance. A page without nested boxes needs fewer
// than two per node.
constexpr std::size_t kPasosPorUnidad = 16;
// The fixed allowance only serves tiny pages, whose proportional part is
// small: a hostile one of a few kilobytes must not buy a million steps.
constexpr std::size_t kPasosFijos = std::size_t{1} << 16;

class Presupuesto {
 public:
  explicit Presupuesto(std::size_t pasos) : restantes_(pasos) {}
  // False once the steps are spent; it stays spent.
  [[nodiscard]] bool gastar(std::size_t pasos) {
    if (pasos > restantes_) {
      restantes_ = 0;
      agotado_ = true;
    } else {
      restantes_ -= pasos;
    }
    return !agotado_;
  }
  [[nodiscard]] bool agotado() const { return agotado_; }

 private:
  std::size_t restantes_;
  bool agotado_ = false;
};

// The children that belong to the document tree; none for text and for a
// template, whose contents are a separate fragment.
const GumboVector* hijos(const GumboNode* nodo) {
  switch (nodo->type) {
    case GUMBO_NODE_DOCUMENT:
      return &nodo->v.document.children;
    case GUMBO_NODE_ELEMENT:
      return &nodo->v.element.children;
    default:
      return nullptr;
  }
}

bool es_texto(const GumboNode* nodo) {
  return nodo->type == GUMBO_NODE_TEXT || nodo->type == GUMBO_NODE_WHITESPACE ||
         nodo->type == GUMBO_NODE_CDATA;
}

bool es_elemento(const GumboNode* nodo, GumboTag etiqueta) {
  return nodo->type == GUMBO_NODE_ELEMENT && nodo->v.element.tag == etiqueta &&
         nodo->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// HTML's white space inside attribute values: space, tab, LF, FF, CR.
bool es_espacio_html(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool es_recuadro(const GumboNode* nodo) {
  if (!es_elemento(nodo, GUMBO_TAG_DIV)) return false;
  const GumboAttribute* clase = gumbo_get_attribute(&nodo->v.element.attributes, "class");
  if (clase == nullptr) return false;
  std::string_view resto(clase->value);
  while (!resto.empty()) {
    std::size_t inicio = 0;
    while (inicio < resto.size() && es_espacio_html(resto[inicio])) ++inicio;
    std::size_t fin = inicio;
    while (fin < resto.size() && !es_espacio_html(resto[fin])) ++fin;
    if (resto.substr(inicio, fin - inicio) == "recuadrotsmc") return true;
    resto.remove_prefix(fin);
  }
  return false;
}

// Visits the descendants of `raiz` (not `raiz` itself) in document order,
// without recursion, until `visitar` answers true. Each node visited costs a
// step; false when the budget ran out.
template <typename Visitar>
bool recorrer(const GumboNode* raiz, Presupuesto& presupuesto, Visitar&& visitar) {
  std::vector<std::pair<const GumboVector*, unsigned int>> pila;
  if (const GumboVector* h = hijos(raiz)) pila.emplace_back(h, 0);
  while (!pila.empty()) {
    auto& [lista, siguiente] = pila.back();
    if (siguiente == lista->length) {
      pila.pop_back();
      continue;
    }
    const auto* nodo = static_cast<const GumboNode*>(lista->data[siguiente++]);
    if (!presupuesto.gastar(1)) return false;
    if (visitar(nodo)) return true;
    if (const GumboVector* h = hijos(nodo)) pila.emplace_back(h, 0);
  }
  return true;
}

// The concatenated text of the descendant text nodes of `nodo`; none when
// the budget ran out.
std::optional<std::string> texto_de(const GumboNode* nodo, Presupuesto& presupuesto) {
  std::string texto;
  const bool completo = recorrer(nodo, presupuesto, [&](const GumboNode* n) {
    if (!es_texto(n)) return false;
    const std::size_t largo = std::strlen(n->v.text.text);
    if (!presupuesto.gastar(largo)) return true;
    texto.append(n->v.text.text, largo);
    return false;
  });
  if (!completo || presupuesto.agotado()) return std::nullopt;
  return texto;
}

// The first descendant of `raiz` in document order that satisfies `cumple`.
template <typename Cumple>
const GumboNode* primer_descendiente(const GumboNode* raiz, Presupuesto& presupuesto,
                                     Cumple&& cumple) {
  const GumboNode* hallado = nullptr;
  recorrer(raiz, presupuesto, [&](const GumboNode* n) {
    if (cumple(n)) hallado = n;
    return hallado != nullptr || presupuesto.agotado();
  });
  return presupuesto.agotado() ? nullptr : hallado;
}

}  // namespace

std::optional<Decimal> extraer_valor_usd(std::string_view html) {
  auto documento = DocumentoHtml::parsear(html);
  if (!documento) return std::nullopt;

  // One walk to find the boxes and to size the budget of the search.
  std::vector<const GumboNode*> recuadros;
  std::size_t unidades = 0;
  Presupuesto sin_limite(static_cast<std::size_t>(-1));
  recorrer(documento->raiz(), sin_limite, [&](const GumboNode* n) {
    ++unidades;
    if (es_texto(n)) unidades += std::strlen(n->v.text.text);
    if (es_recuadro(n)) recuadros.push_back(n);
    return false;
  });
  if (sin_limite.agotado()) return std::nullopt;
  Presupuesto presupuesto(kPasosFijos + kPasosPorUnidad * unidades);

  for (const GumboNode* recuadro : recuadros) {
    const GumboNode* usd = primer_descendiente(recuadro, presupuesto, [&](const GumboNode* n) {
      if (!es_elemento(n, GUMBO_TAG_SPAN)) return false;
      auto texto = texto_de(n, presupuesto);
      return texto && recortar(*texto) == "USD";
    });
    if (presupuesto.agotado()) return std::nullopt;
    if (usd == nullptr) continue;

    const GumboNode* fuerte = primer_descendiente(
        recuadro, presupuesto, [](const GumboNode* n) { return es_elemento(n, GUMBO_TAG_STRONG); });
    if (presupuesto.agotado()) return std::nullopt;
    if (fuerte == nullptr) continue;
    auto texto = texto_de(fuerte, presupuesto);
    if (!texto) return std::nullopt;
    if (auto valor = leer_monto_portal(*texto)) return valor;
  }
  return std::nullopt;
}

}  // namespace velmora
