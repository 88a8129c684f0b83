/*
 * Drives the bridge with raw message texts and looks at both ends: the calls that reached the
 * handler and the answers that came back. `Banco` supplies a recording handler and channel, so a
 * refusal can be shown to have stopped before the handler. The last two tests need no bench: they
 * check the one-shot channel and the answer envelope directly.
 */
#include "shell/puente.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aplicacion_prueba.hpp"

namespace velmora {
namespace {

constexpr std::string_view kClave = "HelloWorldHelloWorld";

// One bench serves one message: the lists are never emptied, and `enviar` expects a single answer
// in total.
struct Banco {
  std::shared_ptr<prueba::AplicacionPrueba> aplicacion =
      std::make_shared<prueba::AplicacionPrueba>();
  std::vector<Llamada> vistas;
  std::vector<Respuesta> respuestas;
  // What the handler returns; false makes it decline whatever the command name is.
  bool tomar = true;

  // Sends the message and returns its answer, which has arrived by then because this handler
  // replies before it returns. The handler records the call even when it declines, but answers
  // only when it takes it.
  Respuesta enviar(std::string_view mensaje) {
    CanalRespuesta canal([this](Respuesta r) { respuestas.push_back(std::move(r)); });
    atender_mensaje_puente(
        mensaje, kClave,
        [this](Llamada l) {
          vistas.push_back(l);
          if (tomar) l.canal.responder(Respuesta{true, "true"});
          return tomar;
        },
        canal, aplicacion);
    // Catches both a message left without an answer and one answered twice.
    EXPECT_EQ(respuestas.size(), 1u);
    // The expectation above does not stop the test, so the empty case is handled here instead of
    // calling back() on an empty vector.
    return respuestas.empty() ? Respuesta{} : respuestas.back();
  }
};

TEST(Puente, UnaLlamadaConLaClaveLlegaAlManejador) {
  Banco b;
  Respuesta r =
      b.enviar(R"({"clave":"HelloWorldHelloWorld","comando":"latido","argumentos":{"x":1}})");
  EXPECT_EQ(r, (Respuesta{true, "true"}));
  ASSERT_EQ(b.vistas.size(), 1u);
  EXPECT_EQ(b.vistas[0].nombre, "latido");
  ASSERT_NE(b.vistas[0].argumentos.buscar("x"), nullptr);
  // The argument was sent as the number 1; como_texto gives its text.
  EXPECT_EQ(b.vistas[0].argumentos.buscar("x")->como_texto(), "1");
  EXPECT_EQ(b.vistas[0].aplicacion, b.aplicacion);
}

TEST(Puente, SinArgumentosONuloLlegaUnObjetoVacio) {
  for (const char* m :
       {R"({"clave":"HelloWorldHelloWorld","comando":"latido"})",
        R"({"clave":"HelloWorldHelloWorld","comando":"latido","argumentos":null})"}) {
    // A fresh bench for each message keeps the answer count at one.
    Banco b;
    b.enviar(m);
    ASSERT_EQ(b.vistas.size(), 1u) << m;
    EXPECT_EQ(b.vistas[0].argumentos.tipo(), JsonValor::Tipo::Objeto);
    EXPECT_TRUE(b.vistas[0].argumentos.miembros().empty());
  }
}

TEST(Puente, SinLaClaveSeRechazaSinLlegarAlManejador) {
  // Near misses matter here: a last letter in the wrong case and a trailing space must fail as
  // surely as a missing, empty, null or numeric key.
  const std::vector<std::string> mensajes = {
      R"({"comando":"latido","argumentos":{}})",
      R"({"clave":"HelloWorldHelloWorlD","comando":"latido"})",
      R"({"clave":"","comando":"latido"})",
      R"({"clave":null,"comando":"latido"})",
      R"({"clave":12,"comando":"latido"})",
      R"({"clave":"HelloWorldHelloWorld ","comando":"latido"})",
  };
  for (const auto& m : mensajes) {
    Banco b;
    EXPECT_EQ(b.enviar(m), (Respuesta{false, R"("invalid invoke key")"})) << m;
    EXPECT_TRUE(b.vistas.empty()) << m;
  }
}

TEST(Puente, MensajesMalFormadosSeRechazanConTexto) {
  struct Caso {
    std::string mensaje;
    std::string prefijo;
  };
  // Cases follow the order of the checks. An empty message fails in the JSON reader, whose own
  // wording follows the prefix and is left unchecked. A numeric command name is refused like a
  // missing one, while an array or string as arguments gets the refusal that names the command.
  const std::vector<Caso> casos = {
      {"", R"("invalid bridge message: )"},
      {"[1]", R"("invalid bridge message: not an object")"},
      {R"({"clave":"HelloWorldHelloWorld"})", R"("invalid bridge message: missing command name")"},
      {R"({"clave":"HelloWorldHelloWorld","comando":7})",
       R"("invalid bridge message: missing command name")"},
      {R"({"clave":"HelloWorldHelloWorld","comando":"latido","argumentos":[1]})",
       R"("invalid args for command `latido`: expected an object")"},
      {R"({"clave":"HelloWorldHelloWorld","comando":"latido","argumentos":"x"})",
       R"("invalid args for command `latido`: expected an object")"},
  };
  for (const auto& c : casos) {
    Banco b;
    Respuesta r = b.enviar(c.mensaje);
    EXPECT_FALSE(r.exito) << c.mensaje;
    // rfind with position 0 can match only at the start, so 0 means that the answer begins with
    // the prefix.
    EXPECT_EQ(r.json.rfind(c.prefijo, 0), 0u) << c.mensaje << " -> " << r.json;
    EXPECT_TRUE(b.vistas.empty()) << c.mensaje;
  }
}

TEST(Puente, UnNombreQueElManejadorNoTomaSeRechazaComoNoEncontrado) {
  Banco b;
  // The key and the message are valid, so only the handler's false can lead to this refusal.
  b.tomar = false;
  Respuesta r = b.enviar(R"({"clave":"HelloWorldHelloWorld","comando":"Latido"})");
  EXPECT_EQ(r, (Respuesta{false, R"("Command Latido not found")"}));
}

TEST(Puente, ElCanalRespondeUnaSolaVez) {
  std::vector<Respuesta> enviadas;
  CanalRespuesta canal([&](Respuesta r) { enviadas.push_back(std::move(r)); });
  // The copy shares the used flag, so answering through the original also uses up the copy: "2" is
  // dropped and only "1" is sent.
  CanalRespuesta copia = canal;
  EXPECT_TRUE(canal.responder(Respuesta{true, "1"}));
  EXPECT_FALSE(copia.responder(Respuesta{true, "2"}));
  EXPECT_TRUE(copia.respondido());
  ASSERT_EQ(enviadas.size(), 1u);
  EXPECT_EQ(enviadas[0].json, "1");
}

TEST(Puente, SobreDeRespuesta) {
  EXPECT_EQ(sobre_de_respuesta(Respuesta{true, R"({"a":1})"}), R"({"ok":true,"valor":{"a":1}})");
  EXPECT_EQ(sobre_de_respuesta(Respuesta{false, R"("Command x not found")"}),
            R"({"ok":false,"valor":"Command x not found"})");
  // An answer without text must still give a valid envelope, with null as its value.
  EXPECT_EQ(sobre_de_respuesta(Respuesta{true, ""}), R"({"ok":true,"valor":null})");
}

}  // namespace
}  // namespace velmora
