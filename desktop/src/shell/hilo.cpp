/*
 * Makes POSIX threads and reports refusal as a bool. Both public functions go through `crear`,
 * which hands body and name to the new thread in a heap block, then differ only in detaching or
 * joining. Each successful creation needs exactly one of those two.
 */
#include "shell/hilo.hpp"

#include <pthread.h>

#include <memory>
#include <string>
#include <utility>

namespace velmora {
namespace {

struct Arranque {
  std::function<void()> cuerpo;
  std::string nombre;
};

// Takes ownership of the block at once, so it is freed when the body returns.
void* entrada(void* datos) {
  std::unique_ptr<Arranque> arranque(static_cast<Arranque*>(datos));
  if (!arranque->nombre.empty()) {
    // The kernel keeps 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), arranque->nombre.substr(0, 15).c_str());
  }
  arranque->cuerpo();
  return nullptr;
}

bool crear(std::function<void()> cuerpo, std::size_t pila, std::string_view nombre,
           pthread_t& hilo) {
  pthread_attr_t atributos;
  if (pthread_attr_init(&atributos) != 0) return false;
  // Size 0 leaves the default attribute alone; a size the system rejects counts as failure and no
  // thread is made.
  bool listo = pila == 0 || pthread_attr_setstacksize(&atributos, pila) == 0;
  auto arranque = std::make_unique<Arranque>(Arranque{std::move(cuerpo), std::string(nombre)});
  if (listo) listo = pthread_create(&hilo, &atributos, entrada, arranque.get()) == 0;
  pthread_attr_destroy(&atributos);
  // Until here the unique_ptr frees the block on failure. release() only forgets the pointer, so
  // it does not matter if the thread has already finished and freed it.
  if (listo) arranque.release();  // the thread owns it now
  return listo;
}

}  // namespace

bool lanzar_hilo_suelto(std::function<void()> cuerpo, std::size_t pila, std::string_view nombre) {
  pthread_t hilo;
  if (!crear(std::move(cuerpo), pila, nombre, hilo)) return false;
  pthread_detach(hilo);
  return true;
}

bool correr_en_hilo(std::function<void()> cuerpo, std::size_t pila, std::string_view nombre) {
  pthread_t hilo;
  if (!crear(std::move(cuerpo), pila, nombre, hilo)) return false;
  pthread_join(hilo, nullptr);
  return true;
}

}  // namespace velmora
