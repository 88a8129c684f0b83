/*
 * Checks `extraer_valor_usd` on pages built from small pieces: first a table of markup and amount
 * variants with the value each must give, then pages made large, deep or unclosed to press on the
 * limits of the parse and of the search. `pagina` wraps a body and `recuadro` writes one rate box,
 * both without escaping, so markup passed to them becomes part of the page.
 */
#include "tasa_bcv/portal_extraccion.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

std::string pagina(const std::string& cuerpo) {
  return "<!DOCTYPE html><html><head><title>t</title></head><body>" + cuerpo + "</body></html>";
}

// The box has two classes, so finding it depends on splitting the class list at blanks. The inner
// divs lack recuadrotsmc and are not boxes themselves.
std::string recuadro(const std::string& moneda, const std::string& monto) {
  return "<div class=\"col-sm-12 recuadrotsmc\"><div class=\"col-sm-6\"><span>" + moneda +
         "</span></div><div class=\"col-sm-6 centrado\"><strong>" + monto + "</strong></div></div>";
}

struct Caso {
  const char* nombre;
  // Owns its text and length: one case holds a null byte, at which a plain C string would end.
  std::string html;
  const char* valor;  // nullptr: no value
};

TEST(ExtraerValorUsd, FindsTheFirstUsdBoxThatGivesAValue) {
  // Amounts use a decimal comma and dots for thousands, so "1.234,56" gives 1234.56. Where a page
  // has two USD boxes their amounts differ, so the expected value tells which box answered: in
  // "only the first strong" the x gives nothing, the 9 is never tried, and 36.5 comes from the
  // next box. With the unclosed span, the strong falls inside it and its text becomes "USD36,5",
  // which is not USD.
  const Caso casos[] = {
      {"normal page", pagina(recuadro(" USD ", " 36,508 ")), "36.508"},
      {"currency boxes before it",
       pagina(recuadro("EUR", "39,1") + recuadro("CNY", "5,0") + recuadro("USD", "36,5")), "36.5"},
      {"thousands and the Bs. sign", pagina(recuadro("USD", "Bs. 1.234,56")), "1234.56"},
      {"blanks of every kind around USD", pagina(recuadro("\n\t\xC2\xA0USD\xE3\x80\x80 ", "36,5")),
       "36.5"},
      {"span text split over elements",
       pagina("<div class=recuadrotsmc><span><b>US</b><!-- c -->D</span><strong>40</strong></div>"),
       "40"},
      {"strong before the span, deeper in the box",
       pagina("<div class=recuadrotsmc><p><em><strong>41,2</strong></em></p><span>USD</span>"
              "</div>"),
       "41.2"},
      {"only the first strong of the box counts",
       pagina("<div class=recuadrotsmc><span>USD</span><strong>x</strong><strong>9</strong>"
              "</div>" +
              recuadro("USD", "36,5")),
       "36.5"},
      {"a first USD box without digits", pagina(recuadro("USD", "n/d") + recuadro("USD", "36,5")),
       "36.5"},
      {"a first USD box at zero", pagina(recuadro("USD", "0,00") + recuadro("USD", "40,1")),
       "40.1"},
      {"a USD box without strong",
       pagina("<div class=recuadrotsmc><span>USD</span></div>" + recuadro("USD", "37")), "37"},
      {"unclosed strong and divs",
       "<html><body><div class=recuadrotsmc><span>USD</span><strong>36,5</div>", "36.5"},
      {"no doctype, no html, no body",
       "<div class=recuadrotsmc><span>USD</span><b>36,5</b>"
       "<strong>36,6</strong>",
       "36.6"},
      {"usd in lower case", pagina(recuadro("usd", "36,5")), nullptr},
      {"USD with a dollar sign", pagina(recuadro("USD $", "36,5")), nullptr},
      {"no rate box", pagina("<div class=recuadro><span>USD</span><strong>36,5</strong></div>"),
       nullptr},
      {"class name only as a prefix",
       pagina("<div class=recuadrotsmc2><span>USD</span><strong>36,5</strong></div>"), nullptr},
      {"class on a section, not a div",
       pagina("<section class=recuadrotsmc><span>USD</span><strong>36,5</strong></section>"),
       nullptr},
      {"box without span", pagina("<div class=recuadrotsmc><strong>36,5</strong></div>"), nullptr},
      {"empty strong", pagina(recuadro("USD", "")), nullptr},
      {"garbage number", pagina(recuadro("USD", "1.2.3")), nullptr},
      {"dot as decimal point after a comma", pagina(recuadro("USD", "1,234.56")), nullptr},
      {"unclosed span swallows the strong",
       pagina("<div class=recuadrotsmc><span>USD<strong>36,5</strong></div>"), nullptr},
      {"span inside a template is not in the document",
       pagina("<div class=recuadrotsmc><template><span>USD</span></template>"
              "<strong>36,5</strong></div>"),
       nullptr},
      {"empty document", "", nullptr},
      {"not markup at all", "USD 36,5", nullptr},
      {"a null byte the parser drops",
       std::string("<div class=recuadrotsmc>") + '\0' + "<span>USD</span>" +
           "<strong>36,5</strong></div>",
       "36.5"},
      {"a replaced character inside the number is dropped",
       pagina(recuadro("USD",
                       "36\xEF\xBF\xBD"
                       "500,00") +
              recuadro("USD", "37")),
       "36500.00"},
      {"a sign before the number", pagina(recuadro("USD", "-36,5")), nullptr},
      {"words beside the number", pagina(recuadro("USD", "36,50 Bs/USD")), "36.50"},
      {"a sign after the number, then a plain box",
       pagina(recuadro("USD", "36,50 -") + recuadro("USD", "36,51")), "36.51"},
  };
  for (const Caso& c : casos) {
    auto v = extraer_valor_usd(c.html);
    if (c.valor == nullptr) {
      // The streamed text is evaluated only when the check fails, which is when `v` does hold a
      // value.
      EXPECT_FALSE(v.has_value()) << c.nombre << ": " << v->texto();
    } else {
      // A failure here ends the whole test, so the cases after it do not run; it must come before
      // `v` is dereferenced.
      ASSERT_TRUE(v.has_value()) << c.nombre;
      EXPECT_EQ(v->texto(), c.valor) << c.nombre;
    }
  }
}

TEST(ExtraerValorUsd, FindsTheBoxAfterManyOthersInALargePage) {
  std::string cuerpo;
  // Each EUR box costs the search 10 steps (6 nodes visited, plus 1 node and 3 bytes to read its
  // span) and adds 16 * 14 = 224 to the budget, so the number of sibling boxes cannot exhaust it.
  for (int i = 0; i < 5000; ++i) cuerpo += recuadro("EUR", "39,1");
  cuerpo += recuadro("USD", "36,5");
  auto v = extraer_valor_usd(pagina(cuerpo));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->texto(), "36.5");
}

TEST(ExtraerValorUsd, MarkupTooDeepOrTooCostlyToSearchGivesNoValue) {
  // A chain of spans within the depth limit whose outermost reads USD is
  // found; the same chain past the limit is not parsed at all.
  auto cadena = [](int largo) {
    std::string abiertos;
    std::string cerrados;
    for (int i = 0; i < largo; ++i) {
      abiertos += "<span>";
      cerrados += "</span>";
    }
    return pagina("<div class=recuadrotsmc>" + abiertos + "USD" + cerrados +
                  "<strong>36,5</strong></div>");
  };
  auto v = extraer_valor_usd(cadena(200));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->texto(), "36.5");
  EXPECT_FALSE(extraer_valor_usd(cadena(100000)).has_value());

  // Every span of the chain holds text of its own, so each would be read
  // again for each span around it: the search's steps run out first.
  std::string escalones;
  // The spans stay open, so all 4000 <i> land in the innermost one and belong to the text of all
  // 240. Reading one span takes over 12,000 steps, while the budget is about 269,000 (65,536 plus
  // 16 for each of some 12,700 units): enough for little more than twenty spans.
  for (int i = 0; i < 240; ++i) escalones += "<span>x";
  for (int i = 0; i < 4000; ++i) escalones += "<i>y</i>";
  EXPECT_FALSE(
      extraer_valor_usd(pagina("<div class=recuadrotsmc>" + escalones + "</div>")).has_value());

  // Nested boxes, none of them with a USD span.
  std::string cajas;
  // No div is closed, so each box holds all the later ones. Searching every box would take about
  // 14 million steps, 7 for each of two million pairs, against a budget near 258,000.
  for (int i = 0; i < 2000; ++i) cajas += "<div class=recuadrotsmc><span>EUR</span>";
  EXPECT_FALSE(extraer_valor_usd(pagina(cajas)).has_value());
}

// 100,000 unclosed <div> cost the HTML parser half a minute: the page is
// refused by its shape before it is parsed, even though its first box would
// give a value.
TEST(ExtraerValorUsd, AnUnclosedPageGivesNoValue) {
  std::string divs;
  // `medir_forma` counts each of these one level deeper than the last and stops at the first limit
  // passed.
  for (int i = 0; i < 200000; ++i) divs += "<div>";
  EXPECT_FALSE(extraer_valor_usd(pagina(recuadro("USD", "36,5") + divs)).has_value());
}

}  // namespace
}  // namespace velmora
