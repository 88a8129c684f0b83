#pragma once
// Test helper: an `Aplicacion` without a display. Its one window, "main" by
// default, counts the reloads asked of it; a test can close it or minimise it.
//
// Thread safety: the counters are atomic, so a watchdog thread may ask for
// reloads while the test reads them.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/aplicacion.hpp"

namespace velmora::prueba {

class VentanaPrueba final : public Ventana {
 public:
  void recargar() override { ++recargas; }
  std::optional<std::int64_t> mostrada_desde() const override {
    if (!mostrada.load()) return std::nullopt;
    return desde.load();
  }
  std::atomic<int> recargas{0};
  std::atomic<bool> mostrada{true};
  std::atomic<std::int64_t> desde{0};
};

class AplicacionPrueba final : public Aplicacion {
 public:
  explicit AplicacionPrueba(std::optional<std::filesystem::path> carpeta_datos = std::nullopt,
                            std::string etiqueta = "main")
      : Aplicacion(std::move(carpeta_datos)), etiqueta_(std::move(etiqueta)) {}

  std::shared_ptr<Ventana> ventana(std::string_view etiqueta) override {
    ++busquedas;
    if (!abierta.load() || etiqueta != etiqueta_) return nullptr;
    return ventana_;
  }

  int recargas() const { return ventana_->recargas.load(); }
  // Minimises the window (none) or shows it from `desde`.
  void mostrar(std::optional<std::int64_t> desde) {
    if (desde) ventana_->desde.store(*desde);
    ventana_->mostrada.store(desde.has_value());
  }

  std::atomic<bool> abierta{true};
  std::atomic<int> busquedas{0};

 private:
  std::string etiqueta_;
  std::shared_ptr<VentanaPrueba> ventana_ = std::make_shared<VentanaPrueba>();
};

}  // namespace velmora::prueba
