// The back-end commands under the names the screens use. Each method sends
// exactly the listed keys; what a command answers comes back unchanged.

import { invocar } from './puente.js';

function skuNuevo(sku) {
  const limpio = String(sku ?? '').trim().toUpperCase();
  if (limpio) return limpio;
  return `PROD-${Math.random().toString(36).slice(2, 8).toUpperCase()}`;
}

/** Cart items as the charge commands read them: sku, cantidad, modoVenta. */
function itemsVenta(items) {
  return (items ?? []).map((i) => ({
    sku: i.sku,
    cantidad: i.cantidad,
    modoVenta: i.modoVenta ?? i.modo_venta,
  }));
}

export const api = {
  config: () => invocar('obtener_config'),
  inicializar: (nombre, rubros, pinDueno, privacidadInventario) =>
    invocar('inicializar_negocio', {
      nombre,
      rubros,
      pinDueno: pinDueno ? pinDueno : null,
      privacidadInventario: privacidadInventario ?? false,
    }),
  validarPin: (pin) => invocar('validar_pin_dueno', { pin }),

  productos: () => invocar('listar_productos'),
  crearProducto: (producto) =>
    invocar('crear_producto', { input: { ...producto, sku: skuNuevo(producto?.sku) } }),
  actualizarProducto: (producto) =>
    invocar('actualizar_producto', {
      input: {
        ...producto,
        stockInicial:
          producto?.stockInicial === undefined || producto?.stockInicial === null || producto?.stockInicial === ''
            ? '0'
            : producto.stockInicial,
        pesable: producto?.pesable ?? false,
        perecedero: producto?.perecedero ?? false,
      },
    }),
  eliminarProducto: (sku) => invocar('eliminar_producto', { sku }),

  registrarVenta: (items, montoRecibidoBs, pagos, resolucionVuelto, idempotencyKey, tasaCobro) =>
    invocar('registrar_venta', {
      items: itemsVenta(items),
      montoRecibidoBs,
      tasaCobro,
      pagos,
      resolucionVuelto,
      idempotencyKey,
    }),
  previsualizarCierreCuenta: (ventaId, tasaCobro) =>
    invocar('previsualizar_cierre_cuenta', { ventaId, tasaCobro }),
  previsualizarCobro: (items, tasaCobro) =>
    invocar('previsualizar_cobro', { items: itemsVenta(items), tasaCobro }),

  abrirCuenta: (etiqueta, tipo, nota, cliente) => invocar('abrir_cuenta', { etiqueta, tipo, nota, cliente }),
  cuentas: () => invocar('listar_cuentas'),
  agregarConsumo: (ventaId, sku, cantidad, modoVenta) =>
    invocar('agregar_consumo', { ventaId, sku, cantidad, modoVenta }),
  eliminarConsumo: (ventaId, consumoId, cantidad) =>
    invocar('eliminar_consumo', {
      ventaId,
      consumoId,
      cantidad: cantidad === undefined || cantidad === null ? undefined : String(cantidad),
    }),
  /** A part payment: the dollars it credits, and how it was paid (the till's payment form). */
  abonarCuenta: (ventaId, montoUsd, montoBs, pagos) => invocar('abonar_cuenta', { ventaId, montoUsd, montoBs, pagos }),
  editarAbonoCuenta: (ventaId, nuevoAbonoUsd) => invocar('editar_abono_cuenta', { ventaId, nuevoAbonoUsd }),
  convertirCuentaADeuda: (ventaId, cliente, nota) =>
    invocar('convertir_cuenta_a_deuda', { ventaId, cliente, nota }),
  editarCuenta: (ventaId, etiqueta, cliente, nota) =>
    invocar('editar_cuenta', { ventaId, etiqueta, cliente, nota }),
  cerrarCuenta: (ventaId, montoRecibidoBs, tasaCobro, pagos, resolucionVuelto) =>
    invocar('cerrar_cuenta', { ventaId, montoRecibidoBs, tasaCobro, pagos, resolucionVuelto }),

  panel: () => invocar('datos_panel'),
  compraStock: (sku, cantidad) => invocar('compra_stock', { sku, cantidad }),
  reducirStock: (sku, cantidad) => invocar('reducir_stock', { sku, cantidad }),
  merma: (sku, cantidad, loteId) => invocar('registrar_merma', { sku, cantidad, loteId }),

  categorias: () => invocar('listar_categorias'),
  crearCategoria: (nombre) => invocar('crear_categoria', { nombre }),
  eliminarCategoria: (id) => invocar('eliminar_categoria', { id }),
  tasasImpuestos: () => invocar('listar_tasas_impuestos'),
  crearTasaImpuesto: (nombre, porcentaje) => invocar('crear_tasa_impuesto', { nombre, porcentaje }),
  eliminarTasaImpuesto: (id) => invocar('eliminar_tasa_impuesto', { id }),

  respaldos: () => invocar('listar_respaldos'),
  crearRespaldo: () => invocar('crear_respaldo'),
  restaurarDesdeArchivo: (contenidoBase64, nombreArchivo) =>
    invocar('restaurar_desde_archivo', { contenidoBase64, nombreArchivo }),
  cambiarPinDueno: (pinAnterior, pinNuevo) => invocar('cambiar_pin_dueno', { pinAnterior, pinNuevo }),

  tasa: () => invocar('obtener_tasa_bcv'),
  historicoTasas: () => invocar('listar_historico_tasas'),
  volverABcv: () => invocar('volver_a_bcv'),

  ventas: () => invocar('listar_ventas'),
  anulaciones: (limite) => invocar('listar_anulaciones', { limite }),
  redondeos: (limite) => invocar('listar_redondeos', { limite }),
  lotes: () => invocar('listar_lotes'),
  crearLote: (sku, cantidad, caduceUnix) => invocar('crear_lote', { sku, cantidad, caduceUnix }),
  eliminarVenta: (ventaId) => invocar('eliminar_venta', { ventaId }),

  listarMetodosPago: () => invocar('listar_metodos_pago'),
  crearMetodoPago: (nombre, moneda) => invocar('crear_metodo_pago', { nombre, moneda: moneda || 'BS' }),
  eliminarMetodoPago: (nombre) => invocar('eliminar_metodo_pago', { nombre }),

  listarOperadores: () => invocar('listar_operadores'),
  crearOperador: (nombre) => invocar('crear_operador', { nombre }),
  editarOperador: (id, nombre) => invocar('editar_operador', { id, nombre }),
  eliminarOperador: (id) => invocar('eliminar_operador', { id }),
  obtenerJornadaActual: () => invocar('obtener_jornada_actual'),
  latido: () => invocar('latido'),
  estadoAlmacen: () => invocar('estado_almacen'),

  buscarDeudas: (filtros) => invocar('buscar_deudas', filtros ?? {}),
  detalleDeuda: (ventaId) => invocar('detalle_deuda', { ventaId }),
  buscarHistorial: (filtros) => invocar('buscar_historial', filtros ?? {}),
  listarHistoricoJornadas: () => invocar('listar_historico_jornadas'),
  abrirJornada: (operador, operadores) => invocar('abrir_jornada', { operador, operadores }),
  asignarOperadoresTurno: (operadores) => invocar('asignar_operadores_turno', { operadores }),
  cerrarJornada: () => invocar('cerrar_jornada'),
  obtenerSemaforoStock: () => invocar('obtener_semaforo_stock'),
  guardarSemaforoStock: (rojoMax, amarilloMax) => invocar('guardar_semaforo_stock', { rojoMax, amarilloMax }),
  autoBackup: (directorio, maxBackups) => invocar('auto_backup', { directorio, maxBackups }),
  getBackupDir: () => invocar('get_backup_dir'),
};
