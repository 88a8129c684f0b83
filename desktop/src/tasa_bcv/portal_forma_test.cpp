#include "tasa_bcv/portal_forma.hpp"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tasa_bcv/portal_html.hpp"

namespace velmora {
namespace {

std::string repetir(const std::string& trozo, int veces) {
  std::string s;
  s.reserve(trozo.size() * static_cast<std::size_t>(veces));
  for (int i = 0; i < veces; ++i) s += trozo;
  return s;
}

struct Arbol {
  std::size_t profundidad = 0;  // of the deepest element, <html> at 1
  std::size_t elementos = 0;    // other than <html>, <head> and <body>
};

// The tree that the parser itself builds.
Arbol arbol_de(std::string_view html) {
  auto documento = DocumentoHtml::parsear(html, LimitesMarcado{SIZE_MAX, SIZE_MAX, SIZE_MAX});
  if (!documento) return {};
  Arbol arbol;
  std::vector<std::pair<const GumboNode*, std::size_t>> pila{{documento->raiz(), 0}};
  while (!pila.empty()) {
    auto [nodo, profundidad] = pila.back();
    pila.pop_back();
    arbol.profundidad = std::max(arbol.profundidad, profundidad);
    const GumboVector* hijos = nodo->type == GUMBO_NODE_DOCUMENT  ? &nodo->v.document.children
                               : nodo->type == GUMBO_NODE_ELEMENT ? &nodo->v.element.children
                                                                  : nullptr;
    if (hijos == nullptr) continue;
    for (unsigned i = 0; i < hijos->length; ++i) {
      const auto* hijo = static_cast<const GumboNode*>(hijos->data[i]);
      if (hijo->type != GUMBO_NODE_ELEMENT) continue;
      ++arbol.elementos;
      pila.emplace_back(hijo, profundidad + 1);
    }
  }
  arbol.elementos -= 3;
  return arbol;
}

// The depth the tree builder reaches, <html> and <body> included: the depth
// of the tree the parser itself builds from these pages.
TEST(MedirForma, MeasuresTheDepthTheTreeBuilderReaches) {
  struct Caso {
    const char* nombre;
    std::string html;
    std::size_t profundidad;
    std::size_t elementos;
  };
  const Caso casos[] = {
      {"empty page", "", 2, 0},
      {"html, head and body are there from the start",
       "<!DOCTYPE html><html><head><title>t</title></head><body></body></html>", 3, 1},
      {"nested and closed", "<div><div></div><div></div></div>", 4, 3},
      {"void elements close at once", "<br><img src=a><input><hr><meta charset=utf-8>", 3, 5},
      {"a paragraph closes the paragraph before it", "<p>a<p>b<p>c", 3, 3},
      {"a block closes an open paragraph", "<p>a<div>b</div><p>c<ul><li>d</ul>", 4, 5},
      {"list items close the item before them", "<ul><li>a<li>b<li><b>c</b></ul>", 5, 5},
      {"a nested list keeps its item open", "<ul><li>a<ul><li>b<li>c</ul><li>d</ul>", 6, 6},
      {"definition terms close each other", "<dl><dt>a<dd>b<dt>c<dd>d</dl>", 4, 5},
      {"options close each other", "<select><option>a<option>b</select>", 4, 3},
      {"a heading closes a heading", "<h1>a<h2>b", 3, 2},
      {"a table gets its body and row", "<table><td>a<td>b<tr><td>c</table>", 6, 7},
      {"table parts outside a table are dropped", "<td><tr><tbody>x", 2, 0},
      {"self-closing HTML elements stay open", "<div/><span/>", 4, 2},
      {"self-closing SVG elements close", "<svg><g><path d='M0 0'/><path/></g></svg>", 5, 4},
      {"SVG ends where HTML resumes", "<svg><g><g><p>x", 5, 4},
      {"raw text holds no elements", "<script>if (a<b) { x = '<div><div>'; }</script>", 3, 1},
      {"raw text ends only at its own end tag",
       "<style>a{}</styles></style><textarea><p><p></textarea>", 3, 2},
      {"comments and doctypes hold no elements",
       "<!-- <div><div> --><!DOCTYPE x><? php ?><!--><div>", 3, 1},
      {"a quoted '>' stays inside the tag", "<div title='a>b' class=\"c>d\"><span>", 4, 2},
      {"a tag cut by the page's end is dropped", "<div><span class='x", 3, 1},
      {"a closed formatting element is gone", "<b>x</b><i>y</i>", 3, 2},
      {"a formatting element closed by others opens again", "<p><b>x</p>y", 4, 3},
      {"a misnested formatting element stays open", "<b>1<div>2</b>3</div>", 4, 2},
      {"an end tag stops at a special element", "<span><div></span>", 4, 2},
      {"a cell clears its formatting elements", "<table><td><b>x</td><td>y</table>", 7, 6},
      {"three alike after a marker are kept, the fourth drops the first",
       "<p><b>1<b>2<b>3<b>4</p>x", 7, 8},
  };
  for (const Caso& c : casos) {
    const FormaMarcado f = medir_forma(c.html);
    const Arbol arbol = arbol_de(c.html);
    EXPECT_TRUE(f.dentro) << c.nombre;
    EXPECT_EQ(f.profundidad, c.profundidad) << c.nombre;
    EXPECT_EQ(f.elementos, c.elementos) << c.nombre;
    EXPECT_EQ(f.profundidad, arbol.profundidad) << c.nombre;
  }
}

// Pages that keep the parser's stack deep grow as the builder would grow it
// and are refused once past the limit, having read no more of them than it.
TEST(MedirForma, HostilePagesAreRefusedSoonAfterTheLimit) {
  struct Caso {
    const char* nombre;
    std::string (*trozo)(int);
  };
  const Caso casos[] = {
      {"unclosed divs", [](int) { return std::string("<div>"); }},
      {"unclosed spans", [](int) { return std::string("<span>"); }},
      {"end tags stopped by a block", [](int) { return std::string("<span><div></span>"); }},
      {"formatting cloned at each paragraph",
       [](int i) { return "<b id=" + std::to_string(i) + ">x<p>"; }},
      {"misnested formatting", [](int) { return std::string("<b><div></b>"); }},
      {"tables in cells", [](int) { return std::string("<table><td>"); }},
      {"SVG groups", [](int) { return std::string("<svg><g>"); }},
      {"unclosed custom elements", [](int) { return std::string("<x-caja>"); }},
  };
  const LimitesMarcado limites{};
  for (const Caso& c : casos) {
    std::string html;
    for (int i = 0; i < 200000; ++i) html += c.trozo(i);
    const FormaMarcado f = medir_forma(html, limites);
    EXPECT_FALSE(f.dentro) << c.nombre;
    EXPECT_GT(f.profundidad, limites.profundidad) << c.nombre;
    EXPECT_LE(f.profundidad, limites.profundidad + 4) << c.nombre;
    EXPECT_LE(f.elementos, limites.profundidad * limites.profundidad / 2) << c.nombre;
  }
  // Exactly at the limit a page passes; one element deeper it does not.
  const std::size_t hasta = limites.profundidad - 2;
  EXPECT_TRUE(medir_forma(repetir("<div>", static_cast<int>(hasta))).dentro);
  EXPECT_FALSE(medir_forma(repetir("<div>", static_cast<int>(hasta + 1))).dentro);
}

TEST(MedirForma, ElementsAreCountedUpToTheirLimit) {
  const LimitesMarcado limites{1000, 256};
  EXPECT_TRUE(medir_forma(repetir("<br>", 1000), limites).dentro);
  EXPECT_FALSE(medir_forma(repetir("<br>", 1001), limites).dentro);
  // The default limit takes a page of ordinary markup at the body cap.
  std::string llena;
  const std::string caja =
      "<div class=\"col-sm-12 recuadrotsmc\"><div class=\"col-sm-6\"><span>EUR</span></div>"
      "<div class=\"col-sm-6 centrado\"><strong> 39,12000000 </strong></div></div>\n";
  while (llena.size() < (std::size_t{4} << 20) - caja.size()) llena += caja;
  const FormaMarcado f = medir_forma(llena);
  EXPECT_TRUE(f.dentro);
  EXPECT_EQ(f.profundidad, 5u);
}

TEST(MedirForma, IrregularMarkupIsCountedUpToItsLimitAndOddMarkupRefused) {
  const LimitesMarcado limites{SIZE_MAX, SIZE_MAX, 10};
  // Stray end tags, dropped start tags, misnested formatting: each counts.
  EXPECT_EQ(medir_forma("</div></span><td><b><div></b></div>", limites).irregularidades, 4u);
  EXPECT_TRUE(medir_forma(repetir("</div>", 10), limites).dentro);
  EXPECT_FALSE(medir_forma(repetir("</div>", 11), limites).dentro);
  // The document's own tags and the end tags of raw text are no irregularity.
  EXPECT_EQ(medir_forma("<html><head></head><body><script>x</script></body></html>", limites)
                .irregularidades,
            0u);

  const char* raras[] = {
      "<template><tr><td>x</template>",
      "<svg><td>x</td></svg>",
      "<math><select><option>1</select></math>",
      "<svg><g><html>",
  };
  for (const char* html : raras) EXPECT_FALSE(medir_forma(html).dentro) << html;
}

// What a portal page is made of, thousands of times over, stays as shallow as
// one copy of it.
TEST(MedirForma, OrdinaryMarkupOfAnyLengthStaysShallow) {
  const std::string trozo =
      "<!-- bloque --><div class=row><p>Texto <b>en negrita</b> y <a href=#>enlace</a>"
      "<p>Otro p&aacute;rrafo<ul><li>uno<li>dos<li><i>tres</i></ul>"
      "<table class=t><tr><td>a<td><span>b</span><tr><td colspan=2>c</table>"
      "<svg viewBox='0 0 1 1'><path d='M0 0h1'/><circle r=1 /></svg>"
      "<script>var s = '<div>' + x;</script><img src=a.png alt=''><br>"
      "<select><option>1<option>2</select><form><input name=q></form></div>\n";
  const FormaMarcado una = medir_forma(trozo);
  const FormaMarcado muchas = medir_forma(repetir(trozo, 5000));
  EXPECT_TRUE(muchas.dentro);
  EXPECT_EQ(muchas.profundidad, una.profundidad);
  EXPECT_EQ(muchas.elementos, 5000 * una.elementos);
  EXPECT_EQ(muchas.irregularidades, 0u);
  EXPECT_LE(una.profundidad, 8u);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Random markup of the tags whose rules the measure follows, end tags in
// any order, alone and repeated (what a page can do once it can do again):
// the measure never falls below three quarters of the depth of the tree the
// parser builds, so that under the depth limit of 256 the parser's own stack
// stays under 342. Ordinary markup is measured at its depth exactly (above).
// VELMORA_FORMA_PAGINAS sets how many pages.
TEST(MedirForma, NeverMeasuresFarShallowerThanTheParserBuilds) {
  static const char* const kTrozos[] = {
      "<div>",
      "</div>",
      "<span>",
      "</span>",
      "<p>",
      "</p>",
      "<b>",
      "</b>",
      "<i>",
      "</i>",
      "<a href=x>",
      "</a>",
      "<nobr>",
      "</nobr>",
      "<ul>",
      "</ul>",
      "<li>",
      "</li>",
      "<dl>",
      "<dt>",
      "<dd>",
      "</dd>",
      "<table>",
      "</table>",
      "<tr>",
      "</tr>",
      "<td>",
      "</td>",
      "<th>",
      "<tbody>",
      "</tbody>",
      "<caption>",
      "<select>",
      "<option>",
      "</select>",
      "<h1>",
      "</h2>",
      "<button>",
      "</button>",
      "<form>",
      "</form>",
      "<svg>",
      "</svg>",
      "<g>",
      "</g>",
      "<path/>",
      "<math>",
      "<mi>",
      "</math>",
      "<template>",
      "</template>",
      "<object>",
      "</object>",
      "<br>",
      "</br>",
      "<img>",
      "<hr>",
      "<font color=red>",
      "</font>",
      "x",
      " ",
      "<em id=1>",
      "<em id=2>",
      "</em>",
      "<section>",
      "</section>",
      "<x-y>",
      "</x-y>",
      "<script>s</script>",
      "<textarea>t</textarea>",
      "<!-- c -->",
      "<body>",
      "</body>",
      "<html>",
      "<head>",
      "</html>",
      "<div/>",
      "<col>",
      "<colgroup>",
      "<marquee>",
      "</marquee>",
  };
  constexpr std::size_t kNumTrozos = sizeof(kTrozos) / sizeof(kTrozos[0]);
  int paginas = 3000;
  if (const char* v = std::getenv("VELMORA_FORMA_PAGINAS")) paginas = std::atoi(v);
  std::uint64_t estado = 0x9E3779B97F4A7C15ull;
  auto siguiente = [&estado] {
    estado ^= estado << 13;
    estado ^= estado >> 7;
    estado ^= estado << 17;
    return estado;
  };
  auto falla = [](const std::vector<std::size_t>& trozos) {
    std::string html;
    for (std::size_t t : trozos) html += kTrozos[t];
    for (int veces : {1, 20}) {
      std::string pagina;
      for (int v = 0; v < veces; ++v) pagina += html;
      const FormaMarcado f = medir_forma(pagina, LimitesMarcado{SIZE_MAX, SIZE_MAX});
      if (!f.dentro) continue;  // refused: nothing to parse
      if (4 * f.profundidad < 3 * arbol_de(pagina).profundidad) return true;
    }
    return false;
  };
  for (int n = 0; n < paginas; ++n) {
    std::vector<std::size_t> trozos(1 + siguiente() % 120);
    for (std::size_t& t : trozos) t = siguiente() % kNumTrozos;
    if (!falla(trozos)) continue;
    // The failing page with every piece that the failure does not need taken out.
    for (std::size_t k = trozos.size(); k-- > 0;) {
      auto sin = trozos;
      sin.erase(sin.begin() + static_cast<std::ptrdiff_t>(k));
      if (falla(sin)) trozos = std::move(sin);
    }
    std::string html;
    for (std::size_t t : trozos) html += kTrozos[t];
    FAIL() << html << ": measured depth " << medir_forma(html).profundidad << ", the parser's "
           << arbol_de(html).profundidad;
  }
}

}  // namespace
}  // namespace velmora
