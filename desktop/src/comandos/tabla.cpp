// The command table: every command the page may call, with the key of its
// state argument and its arguments in the order in which they are read. This
// is the contract between the page and the back end; a command joins it with
// its body, and a name that is not here is refused as "Command {} not found".
//
// State keys: "estado", except "state" for the rate and backup commands that
// were written against the rate service (`get_backup_dir` takes no state).
// Kinds: comandos/lectores.hpp. Bodies: one file per group, beside this one.
#include <vector>

#include "comandos/ajustes.hpp"
#include "comandos/cuentas.hpp"
#include "comandos/despacho.hpp"
#include "comandos/deudas.hpp"
#include "comandos/historial.hpp"
#include "comandos/jornadas.hpp"
#include "comandos/negocio.hpp"
#include "comandos/operadores.hpp"
#include "comandos/panel.hpp"
#include "comandos/productos.hpp"
#include "comandos/respaldos.hpp"
#include "comandos/stock.hpp"
#include "comandos/tasa.hpp"
#include "comandos/ventas.hpp"

namespace velmora {

// Each entry ties a body, given as a template argument, to the name the page sends and to the
// readers of its arguments. The readers must follow the order of the body's parameters:
// fijar_tasa_manual takes a string after the state, so its entry has one texto reader. The rate
// bodies show the two shapes: those under comando take AppState&, and those under
// comando_asincrono take a Contexto, from which they also get the rate query. The comandos::
// prefix matters for these, since velmora has functions of the same names with other parameters.
// To add a command, add its entry here and include its group's header.
std::span<const Comando> tabla_comandos() {
  static const std::vector<Comando> tabla{
      // Business set-up, owner PIN, heartbeat.
      comando<comandos::obtener_config>("obtener_config", "estado"),
      comando_asincrono<comandos::inicializar_negocio>(
          "inicializar_negocio", "estado", texto("nombre"), byte("rubros"), texto_opc("pinDueno"),
          bandera_opc("privacidadInventario")),
      comando_asincrono<comandos::validar_pin_dueno>("validar_pin_dueno", "estado", texto("pin")),
      comando_asincrono<comandos::cambiar_pin_dueno>("cambiar_pin_dueno", "estado",
                                                     texto("pinAnterior"), texto("pinNuevo")),
      comando<comandos::latido>("latido", "estado"),
      comando<comandos::estado_almacen>("estado_almacen", "estado"),

      // Sale, checkout preview, sales list, voiding.
      comando<comandos::registrar_venta>("registrar_venta", "estado", items(),
                                         texto("montoRecibidoBs"), texto_opc("tasaCobro"), pagos(),
                                         vuelto(), texto_opc("idempotencyKey")),
      comando<comandos::previsualizar_cobro>("previsualizar_cobro", "estado", items(),
                                             texto_opc("tasaCobro")),
      comando<comandos::listar_ventas>("listar_ventas", "estado"),
      comando<comandos::listar_anulaciones>("listar_anulaciones", "estado", tamano_opc("limite")),
      comando<comandos::listar_redondeos>("listar_redondeos", "estado", tamano_opc("limite")),
      comando<comandos::eliminar_venta>("eliminar_venta", "estado", texto("ventaId")),

      // Customer accounts and their settlement.
      comando<comandos::abrir_cuenta>("abrir_cuenta", "estado", texto("etiqueta"), texto_opc("tipo"),
                                      texto_opc("cliente"), texto_opc("nota")),
      comando<comandos::listar_cuentas>("listar_cuentas", "estado"),
      comando<comandos::agregar_consumo>("agregar_consumo", "estado", texto("ventaId"), texto("sku"),
                                         texto("cantidad"), texto_opc("modoVenta")),
      comando<comandos::cerrar_cuenta>("cerrar_cuenta", "estado", texto("ventaId"),
                                       texto("montoRecibidoBs"), texto_opc("tasaCobro"), pagos(),
                                       vuelto()),
      comando<comandos::previsualizar_cierre_cuenta>("previsualizar_cierre_cuenta", "estado",
                                                     texto("ventaId"), texto_opc("tasaCobro")),
      comando<comandos::eliminar_consumo>("eliminar_consumo", "estado", texto("ventaId"),
                                          texto("consumoId"), texto_opc("cantidad")),
      comando<comandos::abonar_cuenta>("abonar_cuenta", "estado", texto("ventaId"),
                                       numero_opc("montoUsd"), numero_opc("montoBs"), pagos()),
      comando<comandos::editar_abono_cuenta>("editar_abono_cuenta", "estado", texto("ventaId"),
                                             numero("nuevoAbonoUsd")),
      comando<comandos::editar_cuenta>("editar_cuenta", "estado", texto("ventaId"),
                                       texto_opc("etiqueta"), texto_opc("cliente"),
                                       texto_opc("nota")),
      comando<comandos::convertir_cuenta_a_deuda>("convertir_cuenta_a_deuda", "estado",
                                                  texto("ventaId"), texto("cliente"),
                                                  texto_opc("nota")),

      // Debts, sales history, owner dashboard.
      comando<comandos::datos_panel>("datos_panel", "estado"),
      comando<comandos::buscar_deudas>("buscar_deudas", "estado", texto_opc("texto"),
                                       texto_opc("situacion"), texto_opc("campoFecha"),
                                       texto_opc("preset"), int64_opc("desdeUnix"),
                                       int64_opc("hastaUnix"), uint32_opc("pagina")),
      comando<comandos::detalle_deuda>("detalle_deuda", "estado", texto("ventaId")),
      comando<comandos::buscar_historial>("buscar_historial", "estado", texto_opc("texto"),
                                          texto_opc("tipo"), texto_opc("campoFecha"),
                                          texto_opc("preset"), int64_opc("desdeUnix"),
                                          int64_opc("hastaUnix"), texto_opc("operador"),
                                          texto_opc("metodo"), uint32_opc("pagina")),

      // Products, stock, batches, traffic light.
      comando<comandos::crear_producto>("crear_producto", "estado", producto_input()),
      comando<comandos::listar_productos>("listar_productos", "estado"),
      comando<comandos::actualizar_producto>("actualizar_producto", "estado", producto_input()),
      comando<comandos::eliminar_producto>("eliminar_producto", "estado", texto("sku")),
      comando<comandos::compra_stock>("compra_stock", "estado", texto("sku"), texto("cantidad")),
      comando<comandos::registrar_merma>("registrar_merma", "estado", texto("sku"),
                                         texto("cantidad"), texto_opc("loteId")),
      comando<comandos::crear_lote>("crear_lote", "estado", texto("sku"), texto("cantidad"),
                                    int64("caduceUnix")),
      comando<comandos::listar_lotes>("listar_lotes", "estado"),
      comando<comandos::obtener_semaforo_stock>("obtener_semaforo_stock", "estado"),
      comando<comandos::guardar_semaforo_stock>("guardar_semaforo_stock", "estado",
                                                uint32("rojoMax"), uint32("amarilloMax")),
      comando<comandos::reducir_stock>("reducir_stock", "estado", texto("sku"), texto("cantidad")),

      // Categories, tax rates, payment methods.
      comando<comandos::listar_categorias>("listar_categorias", "estado"),
      comando<comandos::crear_categoria>("crear_categoria", "estado", texto("nombre")),
      comando<comandos::eliminar_categoria>("eliminar_categoria", "estado", texto("id")),
      comando<comandos::listar_tasas_impuestos>("listar_tasas_impuestos", "estado"),
      comando<comandos::crear_tasa_impuesto>("crear_tasa_impuesto", "estado", texto("nombre"),
                                             numero("porcentaje")),
      comando<comandos::eliminar_tasa_impuesto>("eliminar_tasa_impuesto", "estado", texto("id")),
      comando<comandos::listar_metodos_pago>("listar_metodos_pago", "estado"),
      comando<comandos::crear_metodo_pago>("crear_metodo_pago", "estado", texto("nombre"),
                                           texto("moneda")),
      comando<comandos::eliminar_metodo_pago>("eliminar_metodo_pago", "estado", texto("nombre")),

      // Shifts and operators.
      comando<comandos::listar_operadores>("listar_operadores", "estado"),
      comando<comandos::crear_operador>("crear_operador", "estado", texto("nombre")),
      comando<comandos::editar_operador>("editar_operador", "estado", texto("id"),
                                         texto("nombre")),
      comando<comandos::eliminar_operador>("eliminar_operador", "estado", texto("id")),
      comando<comandos::alternar_operador>("alternar_operador", "estado", texto("id")),
      comando<comandos::obtener_jornada_actual>("obtener_jornada_actual", "estado"),
      comando<comandos::listar_historico_jornadas>("listar_historico_jornadas", "estado"),
      comando<comandos::abrir_jornada>("abrir_jornada", "estado", texto("operador"),
                                       textos_opc("operadores")),
      comando<comandos::asignar_operadores_turno>("asignar_operadores_turno", "estado",
                                                  textos("operadores")),
      comando<comandos::relevar_operador_jornada>("relevar_operador_jornada", "estado",
                                                  texto("operador")),
      comando<comandos::cerrar_jornada>("cerrar_jornada", "estado"),

      // Exchange rate.
      comando<comandos::obtener_tasa_bcv>("obtener_tasa_bcv", "state"),
      comando_asincrono<comandos::forzar_actualizacion_tasa>("forzar_actualizacion_tasa", "state"),
      comando<comandos::fijar_tasa_manual>("fijar_tasa_manual", "state", texto("tasa")),
      comando_asincrono<comandos::volver_a_bcv>("volver_a_bcv", "state"),
      comando<comandos::listar_historico_tasas>("listar_historico_tasas", "estado"),

      // Backups: every one but the folder's path runs on a worker, since a
      // backup of a large store takes a while to write or read.
      comando_asincrono<comandos::exportar_backup>("exportar_backup", "state", backup_ruta()),
      comando_asincrono<comandos::importar_backup>("importar_backup", "state", backup_ruta()),
      comando_asincrono<comandos::listar_backups>("listar_backups", "state", texto("directorio")),
      comando_asincrono<comandos::auto_backup>("auto_backup", "state", texto("directorio"),
                                               tamano("maxBackups")),
      comando<comandos::get_backup_dir>("get_backup_dir", ""),
      comando_asincrono<comandos::crear_respaldo>("crear_respaldo", "estado"),
      comando_asincrono<comandos::listar_respaldos>("listar_respaldos", "estado"),
      comando_asincrono<comandos::restaurar_desde_respaldo>("restaurar_desde_respaldo", "state",
                                                            texto_opc("archivo")),
      comando_asincrono<comandos::restaurar_desde_archivo>(
          "restaurar_desde_archivo", "state", texto("contenidoBase64"), texto("nombreArchivo")),
  };
  // The span only points into the vector and copies nothing, so the vector has to outlive every
  // caller. Being static it does: it is built on the first call, with concurrent first calls
  // waiting for that one construction, and stays in place until the program ends. Being const, it
  // cannot grow and move its elements, so spans handed out earlier remain valid. With a plain
  // local vector the span would dangle as soon as this function returned.
  return tabla;
}

}  // namespace velmora
