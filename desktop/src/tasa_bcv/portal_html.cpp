#include "tasa_bcv/portal_html.hpp"

#include <gumbo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <mutex>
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
  sigjmp_buf salida;
  // Set while the parser runs and the long jump may be taken; the handler of
  // the CPU signal reads these on the parsing thread itself.
  volatile sig_atomic_t cortable = 0;
  volatile sig_atomic_t en_asignador = 0;
  volatile sig_atomic_t vencido = 0;

  // The arena whose parse runs on this thread under a CPU budget.
  static thread_local Arena* en_curso;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (auto& [bloque, tamano] : bloques) std::free(bloque);
  }

  // The allocator's own state (the map, malloc's) must never be left half
  // changed: inside it the CPU signal only marks the parse, and the jump is
  // taken here once the state is whole again.
  void entrar() {
    en_asignador = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  void salir() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    en_asignador = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (vencido != 0) siglongjmp(salida, 1);
  }

  // The parser reads a null block as memory and would crash, so no path
  // returns one: over the limit the parse is left, a failed allocation is
  // the process's end.
  static void* reservar(void* datos, std::size_t tamano) {
    auto* arena = static_cast<Arena*>(datos);
    arena->entrar();
    if (tamano > arena->limite - arena->vivos) siglongjmp(arena->salida, 1);
    void* bloque = std::malloc(tamano == 0 ? 1 : tamano);
    if (bloque == nullptr) fallo_interno("sin memoria para el arbol HTML");
    try {
      arena->bloques.emplace(bloque, tamano);
    } catch (const std::bad_alloc&) {
      fallo_interno("sin memoria para el arbol HTML");
    }
    arena->vivos += tamano;
    arena->salir();
    return bloque;
  }

  static void liberar(void* datos, void* bloque) {
    if (bloque == nullptr) return;
    auto* arena = static_cast<Arena*>(datos);
    arena->entrar();
    auto it = arena->bloques.find(bloque);
    if (it == arena->bloques.end()) fallo_interno("bloque HTML ajeno al arbol");
    arena->vivos -= it->second;
    arena->bloques.erase(it);
    std::free(bloque);
    arena->salir();
  }

  static void al_vencer(int /*senal*/) {
    Arena* arena = en_curso;
    if (arena == nullptr || arena->cortable == 0) return;
    if (arena->en_asignador != 0) {
      arena->vencido = 1;
      return;
    }
    arena->cortable = 0;
    siglongjmp(arena->salida, 1);
  }

  // Kept apart from any object with a destructor: the long jump out of the
  // parser lands in this frame and must skip only the parser's own C frames
  // (and, from the signal, the handler's).
  static GumboOutput* parsear(Arena& arena, const GumboOptions* opciones, std::string_view html,
                              timer_t* temporizador, const itimerspec* plazo) {
    if (sigsetjmp(arena.salida, 1) != 0) {
      arena.cortable = 0;
      return nullptr;
    }
    arena.cortable = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (temporizador != nullptr && timer_settime(*temporizador, 0, plazo, nullptr) != 0) {
      arena.cortable = 0;
      return nullptr;
    }
    GumboOutput* salida = gumbo_parse_with_options(opciones, html.data(), html.size());
    arena.cortable = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return salida;
  }
};

thread_local DocumentoHtml::Arena* DocumentoHtml::Arena::en_curso = nullptr;

int DocumentoHtml::senal_cpu() {
  return SIGRTMIN + 4;
}

namespace {

void instalar_manejador(void (*manejador)(int)) {
  static std::once_flag una_vez;
  std::call_once(una_vez, [manejador] {
    struct sigaction accion{};
    accion.sa_handler = manejador;
    sigemptyset(&accion.sa_mask);
    accion.sa_flags = SA_RESTART;
    if (sigaction(DocumentoHtml::senal_cpu(), &accion, nullptr) != 0) {
      fallo_interno("no se pudo instalar la senal de CPU del analisis HTML");
    }
  });
}

// The CPU signal unblocked on the calling thread for the object's life.
class SenalDesbloqueada {
 public:
  SenalDesbloqueada() {
    sigset_t senal;
    sigemptyset(&senal);
    sigaddset(&senal, DocumentoHtml::senal_cpu());
    pthread_sigmask(SIG_UNBLOCK, &senal, &previa_);
  }
  SenalDesbloqueada(const SenalDesbloqueada&) = delete;
  SenalDesbloqueada& operator=(const SenalDesbloqueada&) = delete;
  ~SenalDesbloqueada() { pthread_sigmask(SIG_SETMASK, &previa_, nullptr); }

 private:
  sigset_t previa_{};
};

// A timer on the calling thread's CPU clock that signals that thread only.
class TemporizadorCpu {
 public:
  TemporizadorCpu() {
    sigevent evento{};
    evento.sigev_notify = SIGEV_THREAD_ID;
    evento.sigev_signo = DocumentoHtml::senal_cpu();
    evento._sigev_un._tid = gettid();
    creado_ = timer_create(CLOCK_THREAD_CPUTIME_ID, &evento, &id_) == 0;
  }
  TemporizadorCpu(const TemporizadorCpu&) = delete;
  TemporizadorCpu& operator=(const TemporizadorCpu&) = delete;
  ~TemporizadorCpu() {
    if (creado_) timer_delete(id_);
  }
  [[nodiscard]] timer_t* id() { return creado_ ? &id_ : nullptr; }

 private:
  timer_t id_{};
  bool creado_ = false;
};

}  // namespace

std::optional<DocumentoHtml> DocumentoHtml::parsear(std::string_view html,
                                                    std::size_t limite_memoria,
                                                    const PresupuestoCpu* cpu) {
  auto arena = std::make_unique<Arena>();
  arena->limite = limite_memoria;
  GumboOptions opciones = kGumboDefaultOptions;
  opciones.allocator = &Arena::reservar;
  opciones.deallocator = &Arena::liberar;
  opciones.userdata = arena.get();
  // Parse errors are of no use here and would cost memory per fault.
  opciones.max_errors = 0;

  if (cpu == nullptr) {
    GumboOutput* salida = Arena::parsear(*arena, &opciones, html, nullptr, nullptr);
    if (salida == nullptr) return std::nullopt;
    return DocumentoHtml(std::move(arena), salida);
  }

  const auto resto = cpu->restante();
  if (resto == std::chrono::nanoseconds::zero()) return std::nullopt;
  instalar_manejador(&Arena::al_vencer);
  // A thread may have been started with every signal blocked: this one must
  // reach it for the parse's length. A signal of an earlier parse still
  // pending arrives here, while no arena is cuttable, and does nothing.
  SenalDesbloqueada desbloqueada;
  TemporizadorCpu temporizador;
  if (temporizador.id() == nullptr) return std::nullopt;
  itimerspec plazo{};
  plazo.it_value.tv_sec = static_cast<time_t>(resto.count() / 1'000'000'000);
  plazo.it_value.tv_nsec = static_cast<long>(resto.count() % 1'000'000'000);
  // Again every millisecond after the first: a signal that found the parser
  // between arming and starting is not the only one.
  plazo.it_interval.tv_nsec = 1'000'000;
  Arena::en_curso = arena.get();
  GumboOutput* salida = Arena::parsear(*arena, &opciones, html, temporizador.id(), &plazo);
  // From here a late signal finds the arena no longer cuttable and returns.
  Arena::en_curso = nullptr;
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
