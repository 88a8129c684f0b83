#include "tasa_bcv/portal_extraccion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace velmora {
namespace {

std::string pagina(const std::string& cuerpo) {
  return "<!DOCTYPE html><html><head><title>t</title></head><body>" + cuerpo + "</body></html>";
}

std::string recuadro(const std::string& moneda, const std::string& monto) {
  return "<div class=\"col-sm-12 recuadrotsmc\"><div class=\"col-sm-6\"><span>" + moneda +
         "</span></div><div class=\"col-sm-6 centrado\"><strong>" + monto + "</strong></div></div>";
}

struct Caso {
  const char* nombre;
  std::string html;
  const char* valor;  // nullptr: no value
};

TEST(ExtraerValorUsd, FindsTheFirstUsdBoxThatGivesAValue) {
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
      {"a replaced character inside the number",
       pagina(recuadro("USD", "3\xEF\xBF\xBD" "6,5") + recuadro("USD", "37")), "37"},
      {"a sign before the number", pagina(recuadro("USD", "-36,5")), nullptr},
      {"a footnote after the number, then a plain box",
       pagina(recuadro("USD", "36,50 (1)") + recuadro("USD", "36,51")), "36.51"},
  };
  for (const Caso& c : casos) {
    auto v = extraer_valor_usd(c.html);
    if (c.valor == nullptr) {
      EXPECT_FALSE(v.has_value()) << c.nombre << ": " << v->texto();
    } else {
      ASSERT_TRUE(v.has_value()) << c.nombre;
      EXPECT_EQ(v->texto(), c.valor) << c.nombre;
    }
  }
}

// The tests of the tree's shape give the extraction CPU time enough for a
// sanitizer build: the budget itself is tested apart.
PresupuestoCpu holgado() {
  return PresupuestoCpu(std::chrono::seconds(60));
}

TEST(ExtraerValorUsd, FindsTheBoxAfterManyOthersInALargePage) {
  std::string cuerpo;
  for (int i = 0; i < 5000; ++i) cuerpo += recuadro("EUR", "39,1");
  cuerpo += recuadro("USD", "36,5");
  auto v = extraer_valor_usd(pagina(cuerpo), holgado());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->texto(), "36.5");
}

TEST(ExtraerValorUsd, DeeplyNestedMarkupNeitherCrashesNorStalls) {
  constexpr int kProfundidad = 100000;
  std::string abiertos;
  std::string cerrados;
  for (int i = 0; i < kProfundidad; ++i) {
    abiertos += "<span>";
    cerrados += "</span>";
  }
  // One long chain of spans whose outermost reads USD: found in one walk.
  auto v = extraer_valor_usd(pagina("<div class=recuadrotsmc>" + abiertos + "USD" + cerrados +
                                    "<strong>36,5</strong></div>"),
                             holgado());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->texto(), "36.5");

  // Every span of the chain holds text of its own, so each would be read
  // again for each span around it: the search gives up instead.
  std::string escalones;
  for (int i = 0; i < kProfundidad / 4; ++i) escalones += "<span>x";
  EXPECT_FALSE(
      extraer_valor_usd(pagina("<div class=recuadrotsmc>" + escalones + "</div>"), holgado())
          .has_value());

  // Nested boxes, none of them with a USD span.
  std::string cajas;
  for (int i = 0; i < 2000; ++i) cajas += "<div class=recuadrotsmc><span>EUR</span>";
  EXPECT_FALSE(extraer_valor_usd(pagina(cajas), holgado()).has_value());
}

// 100,000 unclosed <div> cost the HTML parser half a minute of CPU: the
// extraction gives up within its CPU budget, even though the page's first
// box would give a value.
TEST(ExtraerValorUsd, APageThatOutrunsTheCpuBudgetGivesNoValue) {
  std::string divs;
  for (int i = 0; i < 100000; ++i) divs += "<div>";
  EXPECT_FALSE(extraer_valor_usd(pagina(recuadro("USD", "36,5") + divs)).has_value());
}

std::chrono::nanoseconds g_lecturas{0};
// A clock that stands still for its first two readings (the budget's making
// and the parse's start) and then reads one second per reading.
std::chrono::nanoseconds reloj_que_corre_tras_el_analisis() {
  g_lecturas += std::chrono::nanoseconds(1);
  if (g_lecturas <= std::chrono::nanoseconds(2)) return std::chrono::nanoseconds::zero();
  return std::chrono::seconds(g_lecturas.count());
}
std::chrono::nanoseconds reloj_quieto() {
  return std::chrono::nanoseconds::zero();
}

TEST(ExtraerValorUsd, TheSearchStopsWhenTheCpuBudgetIsSpent) {
  std::string cuerpo;
  for (int i = 0; i < 5000; ++i) cuerpo += recuadro("EUR", "39,1");
  cuerpo += recuadro("USD", "36,5");
  const std::string html = pagina(cuerpo);

  auto v = extraer_valor_usd(html, PresupuestoCpu(std::chrono::seconds(1), &reloj_quieto));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->texto(), "36.5");

  g_lecturas = std::chrono::nanoseconds::zero();
  EXPECT_FALSE(extraer_valor_usd(html, PresupuestoCpu(std::chrono::seconds(1),
                                                      &reloj_que_corre_tras_el_analisis))
                   .has_value());
  EXPECT_GT(g_lecturas, std::chrono::nanoseconds(2));  // the search read the clock

  // A budget spent before the parse starts gives none without parsing.
  EXPECT_FALSE(
      extraer_valor_usd(html, PresupuestoCpu(std::chrono::nanoseconds::zero(), &reloj_quieto))
          .has_value());
}

}  // namespace
}  // namespace velmora
