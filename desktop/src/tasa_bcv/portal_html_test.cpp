#include "tasa_bcv/portal_html.hpp"

#include <gtest/gtest.h>
#include <gumbo.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

namespace velmora {
namespace {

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
  EXPECT_FALSE(DocumentoHtml::parsear(bomba, std::size_t{4} << 20).has_value());
  // The same limit holds an ordinary page of that size.
  std::string llano;
  for (int i = 0; i < 1000; ++i) llano += "<b id=" + std::to_string(i) + ">x</b><p>";
  EXPECT_TRUE(DocumentoHtml::parsear(llano, std::size_t{4} << 20).has_value());
}

TEST(DocumentoHtml, FreesADeepTreeWithoutRecursion) {
  std::string profundo;
  for (int i = 0; i < 300000; ++i) profundo += "<span>";
  auto documento = DocumentoHtml::parsear(profundo);
  EXPECT_TRUE(documento.has_value());
}

TEST(DocumentoHtml, AbandonsAParseThatOutrunsItsCpuBudget) {
  // Each unclosed <div> walks the whole stack of open elements: quadratic.
  std::string divs;
  for (int i = 0; i < 100000; ++i) divs += "<div>";
  const PresupuestoCpu cpu(std::chrono::milliseconds(100));
  EXPECT_FALSE(DocumentoHtml::parsear(divs, DocumentoHtml::kLimiteMemoria, &cpu).has_value());
  EXPECT_TRUE(cpu.agotado());

  // A thread started with every signal blocked (as thread pools start
  // theirs) is cut all the same.
  bool analizado = true;
  std::thread hilo([&] {
    sigset_t todas;
    sigfillset(&todas);
    pthread_sigmask(SIG_BLOCK, &todas, nullptr);
    const PresupuestoCpu suyo(std::chrono::milliseconds(100));
    analizado = DocumentoHtml::parsear(divs, DocumentoHtml::kLimiteMemoria, &suyo).has_value();
  });
  hilo.join();
  EXPECT_FALSE(analizado);

  // A parse left by the signal leaves the thread able to parse again.
  const PresupuestoCpu otro(std::chrono::seconds(5));
  EXPECT_TRUE(DocumentoHtml::parsear("<p>hola", DocumentoHtml::kLimiteMemoria, &otro).has_value());
}

}  // namespace
}  // namespace velmora
