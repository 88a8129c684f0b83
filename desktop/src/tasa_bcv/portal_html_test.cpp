#include "tasa_bcv/portal_html.hpp"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <cstdint>
#include <string>

namespace velmora {
namespace {

// Shape limits that never refuse, for the cases about the parser itself.
constexpr LimitesMarcado kSinLimites{SIZE_MAX, SIZE_MAX, SIZE_MAX};

TEST(DocumentoHtml, ParsesAWholeDocumentIntoATree) {
  auto documento = DocumentoHtml::parsear("<p>hola");
  ASSERT_TRUE(documento.has_value());
  const GumboNode* raiz = documento->raiz();
  ASSERT_EQ(raiz->type, GUMBO_NODE_DOCUMENT);
  ASSERT_EQ(raiz->v.document.children.length, 1u);
  const auto* html = static_cast<const GumboNode*>(raiz->v.document.children.data[0]);
  EXPECT_EQ(html->v.element.tag, GUMBO_TAG_HTML);
  EXPECT_EQ(html->v.element.children.length, 2u);  // head and body, made by the parser
}

TEST(DocumentoHtml, AbandonsAParseThatOutgrowsItsMemoryLimit) {
  // Each paragraph clones every formatting element still open: some 14 KB of
  // markup ask for half a million elements.
  std::string bomba;
  for (int i = 0; i < 1000; ++i) bomba += "<b id=" + std::to_string(i) + ">x<p>";
  EXPECT_FALSE(DocumentoHtml::parsear(bomba, kSinLimites, std::size_t{4} << 20).has_value());
  // The same limit holds an ordinary page of that size.
  std::string llano;
  for (int i = 0; i < 1000; ++i) llano += "<b id=" + std::to_string(i) + ">x</b><p>";
  EXPECT_TRUE(DocumentoHtml::parsear(llano, kSinLimites, std::size_t{4} << 20).has_value());
  // With the shape's own limits the first is not even parsed.
  EXPECT_FALSE(medir_forma(bomba).dentro);
  EXPECT_TRUE(medir_forma(llano).dentro);
}

TEST(DocumentoHtml, FreesADeepTreeWithoutRecursion) {
  std::string profundo;
  for (int i = 0; i < 300000; ++i) profundo += "<span>";
  EXPECT_TRUE(DocumentoHtml::parsear(profundo, kSinLimites).has_value());
}

// 100,000 unclosed <div> kept the parser busy for half a minute: the page is
// refused by its shape, after reading no more of it than the depth limit.
TEST(DocumentoHtml, RefusesUnparsedAPageOpenedDeeperThanItsLimit) {
  std::string divs;
  for (int i = 0; i < 100000; ++i) divs += "<div>";
  EXPECT_FALSE(DocumentoHtml::parsear(divs).has_value());
  const FormaMarcado forma = medir_forma(divs);
  EXPECT_FALSE(forma.dentro);
  EXPECT_LE(forma.elementos, LimitesMarcado{}.profundidad);
}

}  // namespace
}  // namespace velmora
