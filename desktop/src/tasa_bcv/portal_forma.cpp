#include "tasa_bcv/portal_forma.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {
namespace {

// What the tree builder does with an element, by its tag name.
enum : std::uint32_t {
  kVacio = 1u << 0,          // never stays open
  kEspecial = 1u << 1,       // stops the search of a misnested end tag
  kFormato = 1u << 2,        // kept active, cloned again after being closed by others
  kCierraP = 1u << 3,        // its start tag closes an open <p>
  kBorde = 1u << 4,          // edge of the default scope
  kMarca = 1u << 5,          // opens a marker among the active formatting elements
  kCrudo = 1u << 6,          // its content is text up to its end tag
  kSalida = 1u << 7,         // leaves SVG or MathML content
  kTitulo = 1u << 8,         // h1 to h6
  kBloque = 1u << 9,         // its end tag closes it when in scope
  kIntegracion = 1u << 10,   // HTML content again inside SVG or MathML
  kParteTabla = 1u << 11,    // tbody, thead, tfoot, tr, td, th, caption, colgroup
  kNoEmpuja = 1u << 12,      // html, head, body: there from the start, never pushed
  kReconstruye = 1u << 13,   // special, yet reopens closed formatting elements first
  kFinImplicito = 1u << 14,  // closed by the end tags of the elements around it
};

struct Etiqueta {
  std::string_view nombre;
  std::uint32_t banderas;
};

constexpr std::uint32_t kBloqueP = kEspecial | kCierraP | kBloque;

// Sorted by name for the binary search.
constexpr std::array kEtiquetas = std::to_array<Etiqueta>({
    {"a", kFormato},
    {"address", kBloqueP},
    {"applet", kEspecial | kBorde | kMarca | kBloque | kReconstruye},
    {"area", kVacio | kEspecial | kReconstruye},
    {"article", kBloqueP},
    {"aside", kBloqueP},
    {"b", kFormato | kSalida},
    {"base", kVacio | kEspecial},
    {"basefont", kVacio | kEspecial},
    {"bgsound", kVacio | kEspecial},
    {"big", kFormato | kSalida},
    {"blockquote", kBloqueP | kSalida},
    {"body", kEspecial | kNoEmpuja | kSalida},
    {"br", kVacio | kEspecial | kSalida | kReconstruye},
    {"button", kEspecial | kBloque | kReconstruye},
    {"caption", kEspecial | kBorde | kMarca | kParteTabla},
    {"center", kBloqueP | kSalida},
    {"code", kFormato | kSalida},
    {"col", kVacio | kEspecial | kParteTabla},
    {"colgroup", kEspecial | kParteTabla},
    {"dd", kEspecial | kCierraP | kSalida | kFinImplicito},
    {"details", kBloqueP},
    {"dialog", kBloqueP},
    {"dir", kBloqueP},
    {"div", kBloqueP | kSalida},
    {"dl", kBloqueP | kSalida},
    {"dt", kEspecial | kCierraP | kSalida | kFinImplicito},
    {"em", kFormato | kSalida},
    {"embed", kVacio | kEspecial | kSalida | kReconstruye},
    {"fieldset", kBloqueP},
    {"figcaption", kBloqueP},
    {"figure", kBloqueP},
    {"font", kFormato},
    {"footer", kBloqueP},
    {"form", kEspecial | kCierraP | kBloque},
    {"frame", kVacio | kEspecial},
    {"frameset", kEspecial},
    {"h1", kEspecial | kCierraP | kTitulo | kSalida},
    {"h2", kEspecial | kCierraP | kTitulo | kSalida},
    {"h3", kEspecial | kCierraP | kTitulo | kSalida},
    {"h4", kEspecial | kCierraP | kTitulo | kSalida},
    {"h5", kEspecial | kCierraP | kTitulo | kSalida},
    {"h6", kEspecial | kCierraP | kTitulo | kSalida},
    {"head", kEspecial | kNoEmpuja | kSalida},
    {"header", kBloqueP},
    {"hgroup", kBloqueP},
    {"hr", kVacio | kEspecial | kCierraP | kSalida},
    {"html", kEspecial | kBorde | kNoEmpuja},
    {"i", kFormato | kSalida},
    {"iframe", kEspecial | kCrudo},
    {"image", kVacio},
    {"img", kVacio | kEspecial | kSalida | kReconstruye},
    {"input", kVacio | kEspecial | kReconstruye},
    {"isindex", kVacio | kEspecial},
    {"keygen", kVacio | kEspecial | kReconstruye},
    {"li", kEspecial | kCierraP | kSalida | kFinImplicito},
    {"link", kVacio | kEspecial},
    {"listing", kBloqueP | kSalida},
    {"main", kBloqueP},
    {"marquee", kEspecial | kBorde | kMarca | kBloque | kReconstruye},
    {"menu", kBloqueP | kSalida},
    {"meta", kVacio | kEspecial | kSalida},
    {"nav", kBloqueP},
    {"nobr", kFormato | kSalida},
    {"noembed", kEspecial | kCrudo},
    {"noframes", kEspecial | kCrudo},
    {"object", kEspecial | kBorde | kMarca | kBloque | kReconstruye},
    {"ol", kBloqueP | kSalida},
    {"optgroup", kFinImplicito},
    {"option", kFinImplicito},
    {"p", kEspecial | kCierraP | kSalida | kFinImplicito},
    {"param", kVacio | kEspecial},
    {"plaintext", kEspecial | kCierraP},
    {"pre", kBloqueP | kSalida},
    {"rb", kFinImplicito},
    {"rp", kFinImplicito},
    {"rt", kFinImplicito},
    {"rtc", kFinImplicito},
    {"s", kFormato | kSalida},
    {"script", kEspecial | kCrudo},
    {"search", kBloqueP},
    {"section", kBloqueP},
    {"select", kEspecial | kReconstruye},
    {"small", kFormato | kSalida},
    {"source", kVacio | kEspecial},
    {"span", kSalida},
    {"strike", kFormato | kSalida},
    {"strong", kFormato | kSalida},
    {"style", kEspecial | kCrudo},
    {"sub", kSalida},
    {"summary", kBloqueP},
    {"sup", kSalida},
    {"table", kEspecial | kBorde | kSalida},
    {"tbody", kEspecial | kParteTabla},
    {"td", kEspecial | kBorde | kMarca | kParteTabla},
    {"template", kEspecial | kBorde | kMarca},
    {"textarea", kEspecial | kCrudo},
    {"tfoot", kEspecial | kParteTabla},
    {"th", kEspecial | kBorde | kMarca | kParteTabla},
    {"thead", kEspecial | kParteTabla},
    {"title", kEspecial | kCrudo},
    {"tr", kEspecial | kParteTabla},
    {"track", kVacio | kEspecial},
    {"tt", kFormato | kSalida},
    {"u", kFormato | kSalida},
    {"ul", kBloqueP | kSalida},
    {"var", kSalida},
    {"wbr", kVacio | kEspecial | kReconstruye},
    {"xmp", kEspecial | kCierraP | kCrudo | kReconstruye},
});

static_assert(std::ranges::is_sorted(kEtiquetas, {}, &Etiqueta::nombre));

// A tag name, lowered, as a number: equal names give equal numbers.
using Nombre = std::uint64_t;

constexpr Nombre nombre_de(std::string_view bajo) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : bajo) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

constexpr Nombre kA = nombre_de("a"), kButton = nombre_de("button"), kDd = nombre_de("dd"),
                 kDt = nombre_de("dt"), kLi = nombre_de("li"), kMath = nombre_de("math"),
                 kNobr = nombre_de("nobr"), kOl = nombre_de("ol"),
                 kOptgroup = nombre_de("optgroup"), kOption = nombre_de("option"),
                 kP = nombre_de("p"), kPlaintext = nombre_de("plaintext"),
                 kSelect = nombre_de("select"), kSvg = nombre_de("svg"),
                 kTable = nombre_de("table"), kTbody = nombre_de("tbody"), kTd = nombre_de("td"),
                 kTemplate = nombre_de("template"), kTfoot = nombre_de("tfoot"),
                 kTh = nombre_de("th"), kThead = nombre_de("thead"), kTr = nombre_de("tr"),
                 kUl = nombre_de("ul"), kBr = nombre_de("br"), kFont = nombre_de("font"),
                 kCol = nombre_de("col"), kColgroup = nombre_de("colgroup"),
                 kCaption = nombre_de("caption"), kInput = nombre_de("input"),
                 kKeygen = nombre_de("keygen"), kTextarea = nombre_de("textarea"),
                 kScript = nombre_de("script"), kForm = nombre_de("form"),
                 kApplet = nombre_de("applet"), kMarquee = nombre_de("marquee"),
                 kObject = nombre_de("object"), kFrameset = nombre_de("frameset");

// The parser knows its tags by number and every other name as one unknown
// tag: in HTML an end tag of an unknown name closes the nearest unknown
// element, whatever its name. The measure names them as the parser does
// (SVG and MathML elements keep their own names).
Nombre nombre_de_etiqueta(std::string_view bajo) {
  static constexpr Nombre kDesconocido = nombre_de("?");
  if (gumbo_tagn_enum(bajo.data(), static_cast<unsigned>(bajo.size())) == GUMBO_TAG_UNKNOWN) {
    return kDesconocido;
  }
  return nombre_de(bajo);
}

bool es_espacio(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool es_letra(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char bajar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A tag as the tokenizer gives it; `resto` is what follows the name up to
// the closing '>' (the attributes, as written).
struct Etiquetado {
  std::string bajo;
  std::string_view resto;
  bool cierre = false;
  bool autocerrada = false;
};

// Reads the tag that starts at html[i] == '<' (its name starts with a
// letter); on return `i` is past its '>'. False when the page ends inside it
// (the tokenizer then drops it).
bool leer_etiqueta(std::string_view html, std::size_t& i, Etiquetado& e) {
  std::size_t j = i + 1;
  e.cierre = html[j] == '/';
  if (e.cierre) ++j;
  e.bajo.clear();
  while (j < html.size() && !es_espacio(html[j]) && html[j] != '/' && html[j] != '>') {
    e.bajo.push_back(bajar(html[j]));
    ++j;
  }
  const std::size_t inicio_resto = j;
  e.autocerrada = false;
  // Attributes: names, and values quoted or not; a quoted value may hold '>'.
  while (j < html.size()) {
    const char c = html[j];
    if (c == '>') {
      e.resto = html.substr(inicio_resto, j - inicio_resto);
      i = j + 1;
      return true;
    }
    if (c == '/') {
      e.autocerrada = j + 1 < html.size() && html[j + 1] == '>';
      ++j;
      continue;
    }
    if (c == '=') {
      ++j;
      while (j < html.size() && es_espacio(html[j])) ++j;
      if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
        const std::size_t fin = html.find(html[j], j + 1);
        if (fin == std::string_view::npos) return false;
        j = fin + 1;
      } else {
        while (j < html.size() && !es_espacio(html[j]) && html[j] != '>') ++j;
      }
      continue;
    }
    ++j;
  }
  return false;
}

// Where the text of a raw-text element ends: at "</name" followed by a blank,
// '/' or '>', compared without case; npos when it runs to the end.
std::size_t fin_de_texto_crudo(std::string_view html, std::size_t desde, std::string_view bajo) {
  std::size_t i = desde;
  while ((i = html.find("</", i)) != std::string_view::npos) {
    std::size_t j = i + 2;
    std::size_t k = 0;
    while (k < bajo.size() && j < html.size() && bajar(html[j]) == bajo[k]) {
      ++j;
      ++k;
    }
    if (k == bajo.size() &&
        (j == html.size() || es_espacio(html[j]) || html[j] == '/' || html[j] == '>')) {
      return i;
    }
    i += 2;
  }
  return std::string_view::npos;
}

// The tree builder's stack of open elements and list of active formatting
// elements, as far as they decide how deep the stack goes.
class Medida {
 public:
  explicit Medida(const LimitesMarcado& limites) : limites_(limites) { forma_.profundidad = kRaiz; }

  [[nodiscard]] bool dentro() const { return forma_.dentro; }
  [[nodiscard]] FormaMarcado forma() const { return forma_; }

  void texto(bool solo_espacios) {
    if (!contenido_html() || select_abierto() != kNinguno) return;
    if (!solo_espacios && tope_es(kColgroup)) sacar();
    if (solo_espacios && (en_contexto_de_tabla() || tope_es(kColgroup))) return;
    reconstruir();
  }

  // Returns true when the element's content is raw text to skip. A start tag
  // that the builder drops is an irregularity, as is an end tag that closes
  // nothing or a misnested one.
  bool inicio(const Etiquetado& e) {
    const std::size_t antes = forma_.elementos;
    const std::size_t irregulares = forma_.irregularidades;
    const bool crudo = inicio_sin_contar(e);
    if (forma_.elementos == antes && forma_.irregularidades == irregulares &&
        !es_de_documento(e.bajo)) {
      irregular();
    }
    return crudo;
  }

  void fin(const Etiquetado& e) {
    const std::size_t antes = forma_.elementos;
    const std::size_t irregulares = forma_.irregularidades;
    const std::size_t tamano = pila_.size();
    fin_sin_contar(e);
    if (forma_.elementos == antes && pila_.size() == tamano &&
        forma_.irregularidades == irregulares && !es_de_documento(e.bajo)) {
      irregular();
    }
  }

 private:
  // html, head and body: the builder has them from the start, and their
  // tags change nothing.
  static bool es_de_documento(std::string_view bajo) {
    return bajo == "html" || bajo == "head" || bajo == "body";
  }

  void irregular() {
    if (++forma_.irregularidades > limites_.irregularidades) forma_.dentro = false;
  }

  bool inicio_sin_contar(const Etiquetado& e) {
    const Nombre n = nombre_de_etiqueta(e.bajo);
    std::uint32_t b = banderas_de(e.bajo);
    if (n == kFont && fuente_sale(e.resto)) b |= kSalida;
    if (const std::size_t select = select_abierto(); select != kNinguno) {
      if (!inicio_en_select(n, select)) return false;
    }
    decidir_plantilla(e.bajo, b);
    // A column group holds only columns: anything else closes it.
    if (n != kCol && tope_es(kColgroup)) sacar();

    if (!contenido_html()) {
      if ((b & kSalida) == 0) {
        if (e.autocerrada) {
          momentaneo();
        } else {
          const std::uint8_t espacio = pila_.back().espacio;
          empujar(en_espacio(nombre_de(e.bajo), espacio), banderas_foraneas(e.bajo, espacio),
                  espacio);
        }
        // SVG or MathML elements named as the parts of a table, a select or
        // a document are no drawing and no formula: the parser reads the
        // mixture by rules of its own, and such a page is refused.
        if ((b & (kParteTabla | kNoEmpuja)) != 0 || n == kTable || n == kSelect || n == kTemplate ||
            n == kOption || n == kOptgroup || n == kFrameset) {
          forma_.dentro = false;
        }
        return false;
      }
      while (!contenido_html()) sacar();
    }
    if ((b & kNoEmpuja) != 0) return false;

    if (n == kSvg || n == kMath) {
      reconstruir();
      if (e.autocerrada) {
        momentaneo();
      } else {
        const std::uint8_t espacio = n == kSvg ? kSvgNs : kMathNs;
        empujar(en_espacio(n, espacio), 0, espacio);
      }
      return false;
    }
    if ((b & kParteTabla) != 0) {
      if (partes_en_plantilla()) {
        // A template of table parts is read by rules of its own, which a
        // page of rate boxes has no need of: such a page is refused.
        forma_.dentro = false;
        return false;
      }
      abrir_parte_de_tabla(n, b);
      return false;
    }
    // One form at a time, outside templates: a form inside a form is dropped.
    if (n == kForm && formulario_ != 0 && contar(kTemplate) == 0) return false;
    if (n == kTable && en_modo_de_tabla()) sacar_hasta_incluido(kTable);
    if (n == kLi) cerrar_elemento_de_lista({kLi});
    if (n == kDd || n == kDt) cerrar_elemento_de_lista({kDd, kDt});
    if ((b & kCierraP) != 0 && en_ambito(kP, kButton)) sacar_hasta_incluido(kP);
    if ((b & kTitulo) != 0 && !pila_.empty() && (pila_.back().banderas & kTitulo) != 0) sacar();
    if (n == kButton && en_ambito(kButton)) sacar_hasta_incluido(kButton);
    if (n == kOption && tope_es(kOption)) sacar();
    if (n == kOptgroup && tope_es(kOption)) sacar();
    if (n == kA && activo_tras_marca(kA) != kNinguno) {
      adoptar(kA);
      quitar_activo(kA);
    }
    if (n == kNobr) {
      reconstruir();
      if (en_ambito(kNobr)) adoptar(kNobr);
    }
    if ((b & kEspecial) == 0 || (b & kReconstruye) != 0) reconstruir();
    if ((b & kVacio) != 0) {
      momentaneo();
      return false;
    }
    if (n == kPlaintext) {
      // Everything after it is its text.
      empujar(n, b);
      return false;
    }
    if ((b & kCrudo) != 0) {
      momentaneo();  // open for its text only
      return true;
    }
    empujar(n, b);
    if (n == kForm && contar(kTemplate) == 0) formulario_ = pila_.back().serie;
    if ((b & kFormato) != 0) activar(n, e.resto);
    if ((b & kMarca) != 0) activos_.push_back({0, 0, pila_.back().serie, true});
    return false;
  }

  void fin_sin_contar(const Etiquetado& e) {
    const Nombre n = nombre_de_etiqueta(e.bajo);
    const std::uint32_t b = banderas_de(e.bajo);
    if (const std::size_t select = select_abierto(); select != kNinguno) {
      if (!fin_en_select(n, select)) return;
    }
    // Inside SVG or MathML an end tag closes the nearest element of its name
    // among those, else it is read as HTML's.
    for (std::size_t k = pila_.size(); k-- > 0 && pila_[k].espacio != kHtmlNs;) {
      if (pila_[k].nombre == en_espacio(nombre_de(e.bajo), pila_[k].espacio)) {
        while (pila_.size() > k) sacar();
        return;
      }
    }
    if (n != kColgroup && tope_es(kColgroup)) sacar();
    if ((b & kNoEmpuja) != 0) return;
    if (n == kBr) {  // read as <br>
      if (contenido_html()) reconstruir();
      momentaneo();
      return;
    }
    if (n == kP) {
      if (en_ambito(kP, kButton)) {
        sacar_hasta_incluido(kP);
      } else {
        momentaneo();  // an empty <p> is made for it
      }
      return;
    }
    if (n == kLi) {
      if (en_ambito(kLi, kOl, kUl)) sacar_hasta_incluido(kLi);
      return;
    }
    if ((b & kTitulo) != 0) {
      const std::size_t k =
          buscar_en_ambito([](const Abierto& a) { return (a.banderas & kTitulo) != 0; });
      if (k != kNinguno) sacar_hasta(k);
      return;
    }
    if ((b & kParteTabla) != 0 || n == kTable) {
      if (en_ambito_de_tabla(n)) sacar_hasta_incluido(n);
      return;
    }
    if (n == kForm) {
      // The form open as the page's form, if in scope: the elements that
      // close themselves implicitly close, then the form alone leaves the
      // stack; what else it holds stays open.
      const std::uint32_t serie = formulario_;
      formulario_ = 0;
      if (serie == 0) return;
      const std::size_t k =
          buscar_en_ambito([serie](const Abierto& a) { return a.serie == serie; });
      if (k == kNinguno) return;
      while (pila_.size() > k + 1 && pila_.back().espacio == kHtmlNs &&
             (pila_.back().banderas & kFinImplicito) != 0) {
        sacar();
      }
      quitar_de_pila(k);
      return;
    }
    // A template, and the elements that hold content of their own, close
    // whatever they hold (the last three as far as a table's edge) and clear
    // the active formatting elements once, back to the last marker.
    if (n == kTemplate || n == kApplet || n == kMarquee || n == kObject) {
      if (n == kTemplate ? contar(n) == 0 : !en_ambito_de_tabla(n)) return;
      while (!pila_.empty()) {
        const bool era = pila_.back().nombre == n;
        sacar(false);
        if (era) break;
      }
      limpiar_hasta_marca();
      return;
    }
    if ((b & kBloque) != 0 || n == kDd || n == kDt) {
      if (en_ambito(n)) sacar_hasta_incluido(n);
      return;
    }
    if ((b & kFormato) != 0) {
      if (adoptar(n)) return;
    }
    cierre_cualquiera(n);
  }

  static constexpr std::size_t kNinguno = static_cast<std::size_t>(-1);
  // No tag is named so.
  static constexpr Nombre kSinNombre = nombre_de("<");
  // The implied <html> and <body>.
  static constexpr std::size_t kRaiz = 2;
  static constexpr std::uint8_t kHtmlNs = 0, kSvgNs = 1, kMathNs = 2;
  static constexpr std::uint8_t kPlantillaSinDecidir = 0, kPlantillaTabla = 1, kPlantillaCuerpo = 2;

  struct Abierto {
    Nombre nombre;
    std::uint32_t banderas;
    std::uint32_t serie;   // names this element among the active ones
    std::uint8_t espacio;  // kHtmlNs, kSvgNs or kMathNs
    bool integracion;
    // Its depth in the tree, <html> at 1: never less than in the parser's
    // tree. An element taken out of the middle of the stack leaves the depth
    // of those above it as it was.
    std::size_t hondura;
    std::uint8_t modo_plantilla = kPlantillaSinDecidir;
  };
  struct Activo {
    Nombre nombre;
    std::uint64_t atributos;
    std::uint32_t serie;  // the open element that stands for it; 0 when closed
    bool marca;
  };

  static std::uint32_t banderas_de(std::string_view bajo) {
    const auto* it = std::ranges::lower_bound(kEtiquetas, bajo, {}, &Etiqueta::nombre);
    if (it == kEtiquetas.end() || it->nombre != bajo) return 0;
    return it->banderas;
  }

  // Inside SVG and MathML only the integration points are special, and they
  // bound the scope.
  static std::uint32_t banderas_foraneas(std::string_view bajo, std::uint8_t espacio) {
    static constexpr std::string_view kSvg[] = {"desc", "foreignobject", "title"};
    static constexpr std::string_view kMath[] = {"annotation-xml", "mi", "mn", "mo", "ms", "mtext"};
    const bool punto = espacio == kSvgNs ? std::ranges::find(kSvg, bajo) != std::end(kSvg)
                                         : std::ranges::find(kMath, bajo) != std::end(kMath);
    return punto ? kEspecial | kBorde | kIntegracion : 0;
  }

  // A <font> with color, face or size leaves SVG and MathML content.
  static bool fuente_sale(std::string_view resto) {
    std::string bajo;
    bajo.reserve(resto.size());
    for (char c : resto) bajo.push_back(bajar(c));
    return bajo.find("color") != std::string::npos || bajo.find("face") != std::string::npos ||
           bajo.find("size") != std::string::npos;
  }

  void comprobar() {
    if (forma_.elementos > limites_.elementos || forma_.profundidad > limites_.profundidad ||
        activos_.size() > limites_.profundidad) {
      forma_.dentro = false;
    }
  }

  [[nodiscard]] bool contenido_html() const {
    return pila_.empty() || pila_.back().espacio == kHtmlNs || pila_.back().integracion;
  }

  [[nodiscard]] bool tope_es(Nombre n) const { return !pila_.empty() && pila_.back().nombre == n; }

  [[nodiscard]] std::uint32_t contar(Nombre n) const {
    auto it = abiertos_.find(n);
    return it == abiertos_.end() ? 0 : it->second;
  }

  // SVG and MathML elements are named apart from HTML's of the same name.
  [[nodiscard]] static Nombre en_espacio(Nombre n, std::uint8_t espacio) {
    return espacio == kHtmlNs ? n : n ^ (0x9E3779B97F4A7C15ull * espacio);
  }

  [[nodiscard]] std::size_t base() const { return pila_.empty() ? kRaiz : pila_.back().hondura; }

  // An element opened and closed at once: one more, and one deeper while it
  // is open.
  void momentaneo() {
    ++forma_.elementos;
    forma_.profundidad = std::max(forma_.profundidad, base() + 1);
    comprobar();
  }

  void empujar(Nombre n, std::uint32_t b, std::uint8_t espacio = kHtmlNs) {
    Abierto a{n, b, ++serie_, espacio, espacio != kHtmlNs && (b & kIntegracion) != 0, base() + 1};
    pila_.push_back(a);
    ++abiertos_[n];
    ++forma_.elementos;
    forma_.profundidad = std::max(forma_.profundidad, a.hondura);
    comprobar();
  }

  // Closing a cell or a caption clears the active formatting elements back
  // to its marker, except inside a closing template, which clears only once
  // for all it closes (`limpiar` false). The other elements with a marker
  // clear it only at their own end tag: closed by anything else, they leave
  // it in the list.
  void sacar(bool limpiar = true) {
    const Abierto a = pila_.back();
    pila_.pop_back();
    if (--abiertos_[a.nombre] == 0) abiertos_.erase(a.nombre);
    if (limpiar && (a.banderas & kMarca) != 0 && (a.banderas & kParteTabla) != 0 &&
        a.espacio == kHtmlNs) {
      limpiar_hasta_marca();
    }
    if ((a.banderas & kFormato) == 0) return;
    for (Activo& act : activos_) {
      if (act.serie == a.serie) act.serie = 0;
    }
  }

  void sacar_hasta(std::size_t indice) {
    while (pila_.size() > indice) sacar();
  }

  void sacar_hasta_incluido(Nombre n) {
    if (contar(n) == 0) return;
    for (std::size_t k = pila_.size(); k-- > 0;) {
      if (pila_[k].nombre == n) {
        sacar_hasta(k);
        return;
      }
    }
  }

  // The index of the nearest open element that `es` accepts, when no edge
  // of the scope (or of the extra edges) stands between it and the top.
  template <typename Es>
  [[nodiscard]] std::size_t buscar_en_ambito(Es&& es, Nombre borde1 = 0, Nombre borde2 = 0) const {
    for (std::size_t k = pila_.size(); k-- > 0;) {
      const Abierto& a = pila_[k];
      if (es(a)) return k;
      if ((a.banderas & kBorde) != 0 || (borde1 != 0 && a.nombre == borde1) ||
          (borde2 != 0 && a.nombre == borde2)) {
        return kNinguno;
      }
    }
    return kNinguno;
  }

  [[nodiscard]] bool en_ambito(Nombre n, Nombre borde1 = 0, Nombre borde2 = 0) const {
    if (contar(n) == 0) return false;
    return buscar_en_ambito([n](const Abierto& a) { return a.nombre == n; }, borde1, borde2) !=
           kNinguno;
  }

  // The table scope has only <table> and <template> for edges.
  [[nodiscard]] bool en_ambito_de_tabla(Nombre n) const {
    if (contar(n) == 0) return false;
    for (std::size_t k = pila_.size(); k-- > 0;) {
      if (pila_[k].nombre == n) return true;
      if (pila_[k].nombre == kTable || pila_[k].nombre == kTemplate) return false;
    }
    return false;
  }

  [[nodiscard]] bool en_contexto_de_tabla() const {
    if (pila_.empty()) return false;
    const Nombre t = pila_.back().nombre;
    return t == kTable || t == kTbody || t == kThead || t == kTfoot || t == kTr;
  }

  // Inside a <select> that is the current element (or holds it through its
  // options) only options count: every other tag is dropped.
  [[nodiscard]] std::size_t select_abierto() const {
    for (std::size_t k = pila_.size(); k-- > 0;) {
      const Nombre t = pila_[k].nombre;
      if (pila_[k].espacio != kHtmlNs) return kNinguno;
      if (t == kSelect) return k;
      if (t != kOption && t != kOptgroup) return kNinguno;
    }
    return kNinguno;
  }

  // A <select> opened inside a table gives way to the table's own tags.
  [[nodiscard]] bool select_en_tabla(std::size_t select) const {
    for (std::size_t k = select; k-- > 0;) {
      const Nombre t = pila_[k].nombre;
      if (t == kTable || t == kTbody || t == kThead || t == kTfoot || t == kTr || t == kTd ||
          t == kTh || t == kCaption) {
        return true;
      }
    }
    return false;
  }

  [[nodiscard]] static bool es_de_tabla(Nombre n) {
    return n == kTable || n == kTbody || n == kThead || n == kTfoot || n == kTr || n == kTd ||
           n == kTh || n == kCaption;
  }

  // A start tag inside a select: true when it is then read as outside it.
  bool inicio_en_select(Nombre n, std::size_t select) {
    if (n == kOption || n == kOptgroup) {
      if (tope_es(kOption)) sacar();
      if (n == kOptgroup && tope_es(kOptgroup)) sacar();
      empujar(n, kFinImplicito);
      return false;
    }
    if (n == kSelect) {
      sacar_hasta(select);
      return false;
    }
    if (n == kInput || n == kKeygen || n == kTextarea) {
      sacar_hasta(select);
      return true;
    }
    if (n == kScript || n == kTemplate) return true;
    if (es_de_tabla(n) && select_en_tabla(select)) {
      sacar_hasta(select);
      return true;
    }
    return false;
  }

  // An end tag inside a select: true when it is then read as outside it.
  bool fin_en_select(Nombre n, std::size_t select) {
    if (n == kOptgroup) {
      if (tope_es(kOption) && pila_.size() >= 2 && pila_[pila_.size() - 2].nombre == kOptgroup) {
        sacar();
      }
      if (tope_es(kOptgroup)) sacar();
      return false;
    }
    if (n == kOption) {
      if (tope_es(kOption)) sacar();
      return false;
    }
    if (n == kSelect) {
      sacar_hasta(select);
      return false;
    }
    if (n == kTemplate) return true;
    if (es_de_tabla(n) && select_en_tabla(select) && en_ambito_de_tabla(n)) {
      sacar_hasta(select);
      return true;
    }
    return false;
  }

  // Whether the builder reads tags as a table's: the nearest table part
  // below the current element is a table, its body or a row (not a cell or a
  // caption, whose content is read as a page's). Elements that a table placed
  // before itself do not change it.
  [[nodiscard]] bool en_modo_de_tabla() const {
    for (std::size_t k = pila_.size(); k-- > 0;) {
      const Nombre t = pila_[k].nombre;
      if (t == kTable || t == kTbody || t == kThead || t == kTfoot || t == kTr) return true;
      if (t == kTd || t == kTh || t == kCaption || t == kTemplate) return false;
    }
    return false;
  }

  // <li>, <dd> and <dt> close the open one of their kind unless a special
  // element other than <address>, <div> and <p> stands in between.
  void cerrar_elemento_de_lista(std::initializer_list<Nombre> tipos) {
    static const Nombre kPermitidos[] = {nombre_de("address"), nombre_de("div"), kP};
    for (std::size_t k = pila_.size(); k-- > 0;) {
      const Abierto& a = pila_[k];
      if (std::ranges::find(tipos, a.nombre) != tipos.end()) {
        sacar_hasta(k);
        return;
      }
      if ((a.banderas & kEspecial) != 0 &&
          std::ranges::find(kPermitidos, a.nombre) == std::end(kPermitidos)) {
        return;
      }
    }
  }

  // Table parts outside a table are dropped; inside one they close the part
  // they replace and bring the body and row they need.
  void abrir_parte_de_tabla(Nombre n, std::uint32_t b) {
    if (!en_ambito_de_tabla(kTable)) return;
    auto sacar_hasta_tope = [&](std::initializer_list<Nombre> tope) {
      while (!pila_.empty() && std::ranges::find(tope, pila_.back().nombre) == tope.end()) sacar();
    };
    const auto en_tabla = [&] { return tope_es(kTable); };
    if (n == kCol) {
      sacar_hasta_tope({kTable, kColgroup});
      if (en_tabla()) empujar(kColgroup, banderas_de("colgroup"));
      momentaneo();
      return;
    }
    if (n == kTd || n == kTh) {
      sacar_hasta_tope({kTable, kTbody, kThead, kTfoot, kTr});
      if (en_tabla()) empujar(kTbody, banderas_de("tbody"));
      if (!tope_es(kTr)) empujar(kTr, banderas_de("tr"));
    } else if (n == kTr) {
      sacar_hasta_tope({kTable, kTbody, kThead, kTfoot});
      if (en_tabla()) empujar(kTbody, banderas_de("tbody"));
    } else {
      sacar_hasta_tope({kTable});
    }
    empujar(n, b);
    if ((b & kMarca) != 0) activos_.push_back({0, 0, pila_.back().serie, true});
  }

  // The nearest template, with no table in between.
  [[nodiscard]] std::size_t plantilla() const {
    for (std::size_t k = pila_.size(); k-- > 0;) {
      if (pila_[k].nombre == kTemplate) return k;
      if (pila_[k].nombre == kTable) return kNinguno;
    }
    return kNinguno;
  }

  [[nodiscard]] bool partes_en_plantilla() const {
    const std::size_t k = plantilla();
    return k != kNinguno && pila_[k].modo_plantilla == kPlantillaTabla;
  }

  // A template reads its content as a table's when its first start tag is a
  // table part, else as a page's, until it closes.
  void decidir_plantilla(std::string_view bajo, std::uint32_t b) {
    if (contar(kTemplate) == 0) return;
    const std::size_t k = plantilla();
    if (k == kNinguno || pila_[k].modo_plantilla != kPlantillaSinDecidir) return;
    static constexpr std::string_view kDeCabecera[] = {"base",     "basefont", "bgsound", "link",
                                                       "meta",     "noframes", "script",  "style",
                                                       "template", "title"};
    if (std::ranges::find(kDeCabecera, bajo) != std::end(kDeCabecera)) return;
    pila_[k].modo_plantilla = (b & kParteTabla) != 0 ? kPlantillaTabla : kPlantillaCuerpo;
  }

  void limpiar_hasta_marca() {
    while (!activos_.empty()) {
      const bool marca = activos_.back().marca;
      activos_.pop_back();
      if (marca) return;
    }
  }

  // The last active entry of `n` after the last marker.
  [[nodiscard]] std::size_t activo_tras_marca(Nombre n) const {
    for (std::size_t k = activos_.size(); k-- > 0;) {
      if (activos_[k].marca) return kNinguno;
      if (activos_[k].nombre == n) return k;
    }
    return kNinguno;
  }

  [[nodiscard]] std::size_t indice_en_pila(std::uint32_t serie) const {
    if (serie == 0) return kNinguno;
    for (std::size_t k = pila_.size(); k-- > 0;) {
      if (pila_[k].serie == serie) return k;
    }
    return kNinguno;
  }

  [[nodiscard]] bool es_activo(std::uint32_t serie) const {
    return std::ranges::any_of(activos_, [serie](const Activo& a) { return a.serie == serie; });
  }

  void quitar_activo(Nombre n) {
    const std::size_t k = activo_tras_marca(n);
    if (k == kNinguno) return;
    const std::size_t en_pila = indice_en_pila(activos_[k].serie);
    activos_.erase(activos_.begin() + static_cast<std::ptrdiff_t>(k));
    if (en_pila != kNinguno) quitar_de_pila(en_pila);
  }

  void quitar_de_pila(std::size_t k) {
    const Abierto a = pila_[k];
    pila_.erase(pila_.begin() + static_cast<std::ptrdiff_t>(k));
    if (--abiertos_[a.nombre] == 0) abiertos_.erase(a.nombre);
  }

  // A formatting element becomes active; of three alike (same name, same
  // attributes as written) after the last marker the earliest goes.
  void activar(Nombre n, std::string_view resto) {
    std::string_view atributos = resto;
    while (!atributos.empty() && es_espacio(atributos.front())) atributos.remove_prefix(1);
    while (!atributos.empty() && (es_espacio(atributos.back()) || atributos.back() == '/')) {
      atributos.remove_suffix(1);
    }
    const std::uint64_t firma = nombre_de(atributos);
    std::size_t iguales = 0;
    std::size_t primero = kNinguno;
    for (std::size_t k = activos_.size(); k-- > 0;) {
      if (activos_[k].marca) break;
      if (activos_[k].nombre == n && activos_[k].atributos == firma) {
        ++iguales;
        primero = k;
      }
    }
    if (iguales >= 3) activos_.erase(activos_.begin() + static_cast<std::ptrdiff_t>(primero));
    activos_.push_back({n, firma, pila_.back().serie, false});
    comprobar();
  }

  // Before text and most start tags, the active formatting elements that
  // others closed are opened again, as clones, in their order.
  void reconstruir() {
    if (activos_.empty()) return;
    std::size_t k = activos_.size();
    while (k > 0 && !activos_[k - 1].marca && activos_[k - 1].serie == 0) --k;
    for (; k < activos_.size(); ++k) {
      Activo& act = activos_[k];
      empujar(act.nombre, kFormato);
      act.serie = pila_.back().serie;
      if (!dentro()) return;
    }
  }

  // The end tag of a formatting element, misnested or not. False when the
  // element is not active, so that the end tag is read as any other.
  bool adoptar(Nombre n) {
    if (tope_es(n) && !es_activo(pila_.back().serie)) {
      sacar();
      return true;
    }
    const std::size_t act = activo_tras_marca(n);
    // Active only behind a marker, the parser leaves it open.
    if (act == kNinguno) {
      return std::ranges::any_of(activos_,
                                 [n](const Activo& a) { return !a.marca && a.nombre == n; });
    }
    const std::size_t fe = indice_en_pila(activos_[act].serie);
    if (fe == kNinguno) {
      activos_.erase(activos_.begin() + static_cast<std::ptrdiff_t>(act));
      return true;
    }
    const std::uint32_t serie_fe = pila_[fe].serie;
    if (buscar_en_ambito([serie_fe](const Abierto& a) { return a.serie == serie_fe; }) ==
        kNinguno) {
      return true;
    }
    const bool bloque_dentro =
        std::any_of(pila_.begin() + static_cast<std::ptrdiff_t>(fe) + 1, pila_.end(),
                    [](const Abierto& a) { return (a.banderas & kEspecial) != 0; });
    activos_.erase(activos_.begin() + static_cast<std::ptrdiff_t>(act));
    if (!bloque_dentro) {
      sacar_hasta(fe);
      return true;
    }
    // With a block opened inside it, the parser moves the block out and
    // clones the formatting element into it, once for each block above it
    // (eight at most), by rules whose details differ from parser to parser,
    // and takes the element and what stands between it and the block (but
    // formatting elements) off its stack; that stack never grows by it, and
    // ends at the last block, whose clone it closes with whatever stood above
    // that block. The measure closes the same, and leaves the element and
    // what stood between in place, deeper than the parser's, but nameless, so
    // that no later end tag closes what the parser no longer holds open (and
    // everything above it with it).
    irregular();
    std::size_t bloques = 0;
    std::size_t ultimo = kNinguno;
    for (std::size_t k = fe + 1; k < pila_.size(); ++k) {
      if ((pila_[k].banderas & kEspecial) == 0) continue;
      ultimo = k;
      ++bloques;
    }
    if (bloques <= 8) sacar_hasta(ultimo + 1);
    for (std::size_t k = fe; k < pila_.size() && (pila_[k].banderas & kEspecial) == 0; ++k) {
      if (k > fe && es_activo(pila_[k].serie)) continue;
      Abierto& a = pila_[k];
      if (--abiertos_[a.nombre] == 0) abiertos_.erase(a.nombre);
      a.nombre = kSinNombre;
      a.banderas = 0;
      ++abiertos_[kSinNombre];
    }
    return true;
  }

  // An end tag closes the nearest element of its name unless a special
  // element stands in between: then it is dropped.
  void cierre_cualquiera(Nombre n) {
    if (contar(n) == 0) return;
    for (std::size_t k = pila_.size(); k-- > 0;) {
      if (pila_[k].nombre == n) {
        sacar_hasta(k);
        return;
      }
      if ((pila_[k].banderas & kEspecial) != 0) return;
    }
  }

  const LimitesMarcado& limites_;
  FormaMarcado forma_;
  std::vector<Abierto> pila_;
  std::vector<Activo> activos_;
  std::unordered_map<Nombre, std::uint32_t> abiertos_;
  std::uint32_t serie_ = 0;
  std::uint32_t formulario_ = 0;  // the page's form while it is open
};

}  // namespace

FormaMarcado medir_forma(std::string_view html, const LimitesMarcado& limites) {
  Medida medida(limites);
  Etiquetado e;
  std::size_t i = 0;
  std::size_t inicio_texto = 0;
  auto cerrar_texto = [&](std::size_t fin) {
    if (fin <= inicio_texto) return;
    const std::string_view t = html.substr(inicio_texto, fin - inicio_texto);
    medida.texto(std::ranges::all_of(t, es_espacio));
  };
  while (medida.dentro()) {
    i = html.find('<', i);
    if (i == std::string_view::npos || i + 1 >= html.size()) {
      cerrar_texto(html.size());
      break;
    }
    const char c = html[i + 1];
    const bool etiqueta = es_letra(c) || (c == '/' && i + 2 < html.size() && es_letra(html[i + 2]));
    if (!etiqueta && c != '!' && c != '?' && c != '/') {
      ++i;  // a '<' of the text
      continue;
    }
    cerrar_texto(i);
    if (!etiqueta) {
      // Comments, doctypes and the like: up to "-->" for a comment, else '>'.
      std::size_t fin = std::string_view::npos;
      if (html.substr(i, 4) == "<!--") {
        if (html.substr(i + 4, 1) == ">") {
          fin = i + 4;  // "<!-->"
        } else if (html.substr(i + 4, 2) == "->") {
          fin = i + 5;  // "<!--->"
        } else {
          fin = html.find("-->", i + 4);
          if (fin != std::string_view::npos) fin += 2;
        }
      } else {
        fin = html.find('>', i + 2);
      }
      if (fin == std::string_view::npos) break;
      i = fin + 1;
      inicio_texto = i;
      continue;
    }
    if (!leer_etiqueta(html, i, e)) break;
    inicio_texto = i;
    if (e.cierre) {
      medida.fin(e);
      continue;
    }
    if (medida.inicio(e)) {
      // The text runs to the element's own end tag, which closes it.
      i = fin_de_texto_crudo(html, i, e.bajo);
      if (i == std::string_view::npos || !leer_etiqueta(html, i, e)) break;
      inicio_texto = i;
    } else if (e.bajo == "plaintext") {
      break;
    }
  }
  return medida.forma();
}

}  // namespace velmora
