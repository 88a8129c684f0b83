/*
 * Packs a stored block of sales into fixed-size rows plus one string of texts, and keeps such
 * blocks by number within a byte budget. `compactar` decodes a value, numbers its labels, channels
 * and payment lists in the shared lists, and has `resumir` order and summarise the rows;
 * `extender` then adds the result below the kept blocks, or `poner` puts it among them.
 * `FilaColumna` reads a row back through its offset into the block's string and its numbers into
 * the shared lists. A compacted block is therefore usable only until `vaciar`, which restarts the
 * numbering.
 */
#include "db/historial_columnas.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "db/historial_bloques.hpp"
#include "db/resumen_guardado.hpp"

namespace velmora {
namespace {

std::uint64_t leer_le(const char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The unsigned cast keeps a byte of 0x80 or more from sign-extending over the higher bytes.
    // The bytes 2C 01 read as 300.
    v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return v;
}

void poner_le(std::string& s, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

std::string_view como_texto(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::span<const std::uint8_t> como_bytes(std::string_view t) {
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

// What a kept block costs besides its rows, texts and kinds: the map's node
// and the summary in it.
constexpr std::size_t kPorBloque = 96 + sizeof(ResumenBloque);
// What a text of the shared lists costs besides its bytes.
constexpr std::size_t kPorTexto = 64;

}  // namespace

// --- a kept row --------------------------------------------------------------

std::string_view FilaColumna::id() const {
  return std::string_view(*textos_).substr(f_->texto, f_->largo_id);
}

std::span<const std::uint8_t> FilaColumna::clave() const {
  // Without the flag the key equals the id, so it was not stored a second time.
  if ((f_->banderas & kClavePropia) == 0) return como_bytes(id());
  const char* p = textos_->data() + tras_id();
  return como_bytes(std::string_view(p + 2, leer_le(p, 2)));
}

std::string_view FilaColumna::etiqueta() const { return c_->etiquetas_.por_numero[f_->etiqueta]; }

std::string_view FilaColumna::canal() const { return c_->canales_.por_numero[f_->canal]; }

bool FilaColumna::paga_con(std::string_view metodo) const { return c_->paga_con(f_->pagos, metodo); }

std::string_view ColumnasHistorial::canal(std::uint16_t numero) const {
  return canales_.por_numero[numero];
}

bool ColumnasHistorial::paga_con(std::uint32_t numero, std::string_view metodo) const {
  std::string_view lista = pagos_.por_numero[numero];
  // Each entry is a u32 length and its text: a two-byte method takes 6 bytes, and the next entry
  // starts there. An empty list answers false.
  while (lista.size() >= 4) {
    const std::size_t n = leer_le(lista.data(), 4);
    if (lista.substr(4, n) == metodo) return true;
    lista.remove_prefix(4 + n);
  }
  return false;
}

std::span<const std::uint8_t> FilaColumna::fila() const {
  if ((f_->banderas & kConFila) == 0) return {};
  std::size_t pos = tras_id();
  // With `texto` 100, an id of 5 bytes and a key of 12, the key's length is at 105, the row's
  // length at 105 + 2 + 12 = 119, and the row at 123.
  if ((f_->banderas & kClavePropia) != 0) pos += 2 + leer_le(textos_->data() + pos, 2);
  const char* p = textos_->data() + pos;
  return como_bytes(std::string_view(p + 4, leer_le(p, 4)));
}

std::optional<VentaResumida> FilaColumna::venta(std::vector<PagoResumido>& pagos) const {
  if (!con_fila()) return std::nullopt;
  auto leida = leer_fila_resumen(clave(), fila(), pagos);
  // A row that does not decode and one that decodes as damaged both answer none.
  if (!leida || !leida->venta) return std::nullopt;
  return leida->venta;
}

// --- the columns -------------------------------------------------------------

// The block's summary, its rows with their whole row moved first.
void ColumnasHistorial::resumir(Bloque& b) {
  using Fila = FilaColumna::Fila;
  const auto con_fila = [](const Fila& f) { return (f.banderas & FilaColumna::kConFila) != 0; };
  // The partition is stable, so each group keeps its stored order, but a walk over the kept block
  // meets debts and open accounts before the other rows. `con_fila` is then a plain prefix length.
  const auto primera_sin = std::stable_partition(b.filas.begin(), b.filas.end(), con_fila);
  ResumenBloque r;
  r.con_fila = static_cast<std::uint32_t>(primera_sin - b.filas.begin());
  bool primera = true;
  for (auto it = primera_sin; it != b.filas.end(); ++it) {
    const Fila& f = *it;
    // A sale with `fecha` 0 and `apertura` 500 counts at 500 in the `t` range, while `fecha_min`
    // still takes the 0.
    const std::int64_t t = f.fecha > 0 ? f.fecha : f.apertura;
    if (primera) {
      r.t_min = r.t_max = t;
      r.fecha_min = r.fecha_max = f.fecha;
      r.apertura_min = r.apertura_max = f.apertura;
      primera = false;
    }
    r.t_min = std::min(r.t_min, t);
    r.t_max = std::max(r.t_max, t);
    r.fecha_min = std::min(r.fecha_min, f.fecha);
    r.fecha_max = std::max(r.fecha_max, f.fecha);
    r.apertura_min = std::min(r.apertura_min, f.apertura);
    r.apertura_max = std::max(r.apertura_max, f.apertura);
  }
  for (auto it = primera_sin; it != b.filas.end(); ++it) {
    const bool cuenta = (it->banderas & FilaColumna::kCuenta) != 0;
    // Rows share a kind only when channel, payment list and account flag all match, so the kinds'
    // counts add up to the rows past the prefix.
    const auto clase = std::ranges::find_if(r.clases, [&](const ResumenBloque::Clase& c) {
      return c.canal == it->canal && c.pagos == it->pagos && c.cuenta == cuenta;
    });
    if (clase != r.clases.end()) {
      ++clase->filas;
    } else {
      r.clases.push_back({.filas = 1, .pagos = it->pagos, .canal = it->canal, .cuenta = cuenta});
    }
  }
  // `bytes_de` charges for capacity, so spare room here would use up budget.
  r.clases.shrink_to_fit();
  b.resumen = std::move(r);
}

void ColumnasHistorial::vaciar() {
  bloques_.clear();
  etiquetas_ = Lista{};
  canales_ = Lista{};
  pagos_ = Lista{};
  bytes_ = 0;
  // With the largest number here, `extender` takes whichever lower block a walk reads first, and
  // `poner` ignores the blocks below it.
  desde_ = std::numeric_limits<std::uint64_t>::max();
}

std::optional<std::uint32_t> ColumnasHistorial::numero_en(Lista& l, std::string_view texto,
                                                          std::size_t limite) {
  if (const auto it = l.numeros.find(texto); it != l.numeros.end()) {
    return it->second;
  }
  // The limit stops new texts only; a listed one still gets its number. With a limit of 0xFFFF the
  // highest number given is 65,534, which fits the row's 16 bits.
  if (l.por_numero.size() >= limite) return std::nullopt;
  const auto numero = static_cast<std::uint32_t>(l.por_numero.size());
  const auto it = l.numeros.emplace(std::string(texto), numero).first;
  // The view points at the key inside the map's node, which stays in place when the map rehashes;
  // a view of `texto` could outlive its bytes.
  l.por_numero.push_back(it->first);
  l.bytes += kPorTexto + texto.size();
  return numero;
}

// The same sum is added when a block is kept and subtracted when it goes, so a kept block must not
// change its capacities in between.
std::size_t ColumnasHistorial::bytes_de(const Bloque& b) {
  return kPorBloque + b.filas.capacity() * sizeof(FilaColumna::Fila) + b.textos.capacity() +
         b.resumen.clases.capacity() * sizeof(ResumenBloque::Clase);
}

std::optional<ColumnasHistorial::Bloque> ColumnasHistorial::compactar(
    std::span<const std::uint8_t> valor) {
  auto filas = decodificar_vistas_bloque(valor);
  if (!filas) return std::nullopt;
  Bloque b;
  b.filas.reserve(filas->size());
  std::size_t largo = 0;
  for (const auto& [clave, fila] : *filas) largo += clave.size() + 8;
  b.textos.reserve(largo);
  // The shared lists grow while the rows are read. Only the difference is added to `bytes_` below,
  // and dropping a block later does not give it back, since other blocks may use the same texts.
  const std::size_t antes = etiquetas_.bytes + canales_.bytes + pagos_.bytes;
  for (const auto& [clave, fila] : *filas) {
    const std::optional<FilaHistorial> l = FilaHistorial::leer(clave, fila);
    if (!l) return std::nullopt;
    if (l->danada()) continue;
    FilaColumna::Fila f;
    f.fecha = l->fecha_unix();
    f.apertura = l->fecha_apertura_unix();
    if (l->es_cuenta()) f.banderas |= FilaColumna::kCuenta;
    if (l->es_cuenta_abierta()) f.banderas |= FilaColumna::kAbierta;
    const bool con_fila = l->canal() == "deuda" || l->es_cuenta_abierta();
    if (con_fila) f.banderas |= FilaColumna::kConFila;
    const bool clave_propia = l->id() != como_texto(clave);
    if (clave_propia) f.banderas |= FilaColumna::kClavePropia;
    // The id's length is held in 16 bits and the offset in 32; the block is refused once its texts
    // come within 1 MiB of the offset's range.
    if (l->id().size() > 0xFFFF || b.textos.size() > 0xFFFF'FFFFu - (1u << 20)) return std::nullopt;
    constexpr std::size_t kMaximo = 0xFFFF'FFFFu;
    auto etiqueta = numero_en(etiquetas_, l->etiqueta(), kMaximo);
    auto canal = numero_en(canales_, l->canal(), 0xFFFF);
    auto pagos = numero_en(pagos_, como_texto(l->pagos_crudos()), kMaximo);
    if (!etiqueta || !canal || !pagos) return std::nullopt;
    f.etiqueta = *etiqueta;
    f.canal = static_cast<std::uint16_t>(*canal);
    f.pagos = *pagos;
    // Taken before the appends below: it is where this row's id begins.
    f.texto = static_cast<std::uint32_t>(b.textos.size());
    f.largo_id = static_cast<std::uint16_t>(l->id().size());
    b.textos.append(l->id());
    if (clave_propia) {
      poner_le(b.textos, clave.size(), 2);
      b.textos.append(como_texto(clave));
    }
    if (con_fila) {
      poner_le(b.textos, fila.size(), 4);
      b.textos.append(como_texto(fila));
    }
    b.filas.push_back(f);
  }
  // Reordering the rows leaves `textos` alone, as each row carries its own offset.
  resumir(b);
  b.filas.shrink_to_fit();
  b.textos.shrink_to_fit();
  bytes_ += etiquetas_.bytes + canales_.bytes + pagos_.bytes - antes;
  return b;
}

bool ColumnasHistorial::extender(std::uint64_t numero, Bloque&& bloque) {
  // Blocks must arrive in descending order, because `desde_` moves to `numero` without a check for
  // skipped ones. A refusal leaves `bloque` unmoved.
  if (numero >= desde_) return false;
  const std::size_t n = bytes_de(bloque);
  if (bytes_ + n > presupuesto_) return false;
  bytes_ += n;
  bloques_.emplace(numero, std::move(bloque));
  desde_ = numero;
  return true;
}

void ColumnasHistorial::poner(std::uint64_t numero, std::optional<Bloque>&& bloque) {
  // Below `desde_` nothing is kept (and, before the first walk, everything
  // is below it).
  if (numero < desde_) return;
  if (const auto it = bloques_.find(numero); it != bloques_.end()) {
    // The old version's bytes go first, so a rewritten block competes only for what it adds.
    bytes_ -= bytes_de(it->second);
    bloques_.erase(it);
  }
  // `desde_` stays as it is: a missing number at or above it means that the tree has no such
  // block.
  if (!bloque) return;
  const std::size_t n = bytes_de(*bloque);
  // The oldest go first: a walk reads what is below `desde_` from the engine.
  while (!bloques_.empty() && bytes_ + n > presupuesto_ && bloques_.begin()->first < numero) {
    bytes_ -= bytes_de(bloques_.begin()->second);
    bloques_.erase(bloques_.begin());
    desde_ = bloques_.empty() ? numero : bloques_.begin()->first;
  }
  if (bytes_ + n > presupuesto_) {
    // Leaving out just this block would make the same kind of gap, so nothing is kept and the next
    // walk starts over.
    vaciar();
    return;
  }
  bytes_ += n;
  bloques_.emplace(numero, std::move(*bloque));
  desde_ = std::min(desde_, bloques_.begin()->first);
}

}  // namespace velmora
