// The sample shop the offline back end starts from: a general store with a
// bakery corner and a liquor shelf, a few open accounts and an open shift.
// Amounts are decimal texts, as the real commands answer them.

import { Decimal } from '../nucleo/decimal.js';

export const TASA_SEMILLA = '807.39';

const HORA = 3600;
const DIA = 86400;

function producto(p) {
  return {
    sku: p.sku,
    nombre: p.nombre,
    precioUsd: p.precio,
    impuestoPct: p.impuesto ?? '0',
    stock: p.stock,
    capacidades: p.capacidades ?? 1,
    categoriaId: p.categoria,
    precioBrutoUsd: p.costo,
    margenPct: p.margen,
    ...(p.unidad ? { unidad: p.unidad } : { unidad: 'un' }),
    ...(p.presentaciones ? { presentaciones: p.presentaciones } : {}),
  };
}

export function crearSemilla(ahora) {
  const productos = [
    producto({ sku: 'VIV-001', nombre: 'Harina de Maíz Precocida 1 kg', precio: '1.50', costo: '0.98', margen: '35.00', stock: '120', categoria: 'cat-viveres', presentaciones: [{ nombre: 'Bulto x20', precioUsd: '28.00', unidades: 20 }] }),
    producto({ sku: 'VIV-002', nombre: 'Arroz Blanco Tipo I 1 kg', precio: '1.30', costo: '0.85', margen: '35.00', stock: '80', categoria: 'cat-viveres', presentaciones: [{ nombre: 'Fardo x10', precioUsd: '12.50', unidades: 10 }] }),
    producto({ sku: 'VIV-003', nombre: 'Aceite Vegetal 1 L', precio: '3.20', costo: '2.08', margen: '35.00', stock: '40', categoria: 'cat-viveres', presentaciones: [{ nombre: 'Caja x12', precioUsd: '36.00', unidades: 12 }] }),
    producto({ sku: 'VIV-004', nombre: 'Queso Blanco Duro', precio: '6.50', costo: '4.23', margen: '35.00', stock: '12.5', categoria: 'cat-viveres', capacidades: 3, unidad: 'kg' }),
    producto({ sku: 'VIV-005', nombre: 'Azúcar Refinada 1 kg', precio: '1.40', costo: '0.91', margen: '35.00', stock: '60', categoria: 'cat-viveres' }),
    producto({ sku: 'PAN-001', nombre: 'Pan Canilla', precio: '0.80', costo: '0.45', margen: '43.75', stock: '50', categoria: 'cat-panes', capacidades: 5, presentaciones: [{ nombre: 'Bolsa x10', precioUsd: '7.50', unidades: 10 }] }),
    producto({ sku: 'PAN-002', nombre: 'Cachito de Jamón', precio: '1.20', costo: '0.70', margen: '41.67', stock: '30', categoria: 'cat-panes', capacidades: 5 }),
    producto({ sku: 'LIC-001', nombre: 'Ron Añejo 0,75 L', precio: '12.00', costo: '7.80', margen: '35.00', stock: '24', impuesto: '16', categoria: 'cat-bebidas' }),
    producto({ sku: 'LIC-002', nombre: 'Cerveza Pilsen 355 ml', precio: '1.00', costo: '0.65', margen: '35.00', stock: '240', impuesto: '16', categoria: 'cat-bebidas', presentaciones: [{ nombre: 'Six-pack x6', precioUsd: '5.50', unidades: 6 }, { nombre: 'Caja x24', precioUsd: '20.00', unidades: 24 }] }),
    producto({ sku: 'ELE-001', nombre: 'Audífonos Bluetooth', precio: '15.00', costo: '9.75', margen: '35.00', stock: '8', impuesto: '16', categoria: 'cat-general', capacidades: 17 }),
    producto({ sku: 'ELE-002', nombre: 'Cargador USB-C 20 W', precio: '9.50', costo: '6.18', margen: '35.00', stock: '3', impuesto: '16', categoria: 'cat-general', capacidades: 17 }),
  ];

  const consumo = (i, sku, nombre, cantidad, precioUsd, subtotalUsd) => ({
    id: `con-${i}`, sku, nombre, cantidad, precioUsd, subtotalUsd, modoVenta: 'unidad',
  });
  const cuentas = [
    { ventaId: 'CTA-M1A2B', etiqueta: 'Mesa 1', tipo: 'activa', cliente: null, nota: null, fechaAperturaUnix: ahora - HORA, abonosUsd: '0.00', abonosBs: '0.00',
      consumos: [consumo(1, 'LIC-002', 'Cerveza Pilsen 355 ml', '4', '1.00', '4.00'), consumo(2, 'PAN-002', 'Cachito de Jamón', '2', '1.20', '2.40')] },
    { ventaId: 'CTA-B4R3A', etiqueta: 'Barra 2', tipo: 'activa', cliente: null, nota: null, fechaAperturaUnix: ahora - 2 * HORA, abonosUsd: '0.00', abonosBs: '0.00',
      consumos: [consumo(1, 'LIC-001', 'Ron Añejo 0,75 L', '1', '12.00', '12.00')] },
    { ventaId: 'CTA-T5E6R', etiqueta: 'Terraza', tipo: 'activa', cliente: 'Luis Pérez', nota: null, fechaAperturaUnix: ahora - 3 * HORA, abonosUsd: '2.00', abonosBs: '0.00',
      consumos: [consumo(1, 'LIC-002', 'Cerveza Pilsen 355 ml', '6', '1.00', '6.00')] },
    semillaDeuda(ahora),
  ];

  const ticket = (id, hace, lineas, pagos, canal, etiqueta) => {
    const totalUsd = lineas.reduce((s, l) => s.sumar(l.subtotalUsd), Decimal.cero());
    return {
      ventaId: id,
      lineas,
      totalUsd: totalUsd.aTexto(2),
      totalBs: totalUsd.multiplicar(TASA_SEMILLA).aTexto(2),
      montoRecibidoBs: '0.00',
      vueltoBs: '0.00',
      tasaDelDia: TASA_SEMILLA,
      pagos,
      estadoVuelto: 'SIN_VUELTO',
      canal,
      operador: 'María González',
      ...(etiqueta ? { etiqueta } : {}),
      fechaUnix: ahora - hace,
    };
  };
  const linea = (sku, nombre, cantidad, precioUsd) => {
    const sub = Decimal.de(precioUsd).multiplicar(cantidad);
    return {
      sku, nombre, cantidad, precioUsd, tasaBloqueada: TASA_SEMILLA,
      subtotalUsd: sub.aTexto(2), subtotalBs: sub.multiplicar(TASA_SEMILLA).aTexto(2), modoVenta: 'unidad',
    };
  };
  const pago = (metodo, moneda, montoUsd, montoBs) => ({ metodo, moneda, montoUsd, montoBs, tasaCambio: TASA_SEMILLA, referencia: null });
  const tickets = [
    ticket('TRX-10004', 20 * 60, [linea('VIV-001', 'Harina de Maíz Precocida 1 kg', '4', '1.50'), linea('VIV-005', 'Azúcar Refinada 1 kg', '2', '1.40')], [pago('PAGO MOVIL', 'BS', '8.80', '7105.03')], 'VENTA DIRECTA'),
    ticket('TRX-10003', 45 * 60, [linea('LIC-001', 'Ron Añejo 0,75 L', '2', '12.00')], [pago('DOL.CASH', 'USD', '24.00', '19377.36')], 'VENTA DIRECTA'),
    ticket('TRX-10002', 2 * HORA, [linea('LIC-002', 'Cerveza Pilsen 355 ml', '12', '1.00')], [pago('BS.EFEC.', 'BS', '12.00', '9688.68')], 'CONSUMO EN CUENTA', 'Mesa 4'),
    ticket('TRX-10001', 3 * HORA, [linea('PAN-001', 'Pan Canilla', '10', '0.80'), linea('PAN-002', 'Cachito de Jamón', '5', '1.20')], [pago('PUNTOD.VENTA', 'BS', '14.00', '11303.46')], 'CONSUMO EN CUENTA', 'Barra 1'),
  ];

  const jornadaActual = {
    id: 'JOR-' + fechaCompacta(ahora) + '-A1B2',
    estado: 'abierta',
    inicioUnix: ahora - 4 * HORA,
    finUnix: null,
    operadorInicial: 'María González',
    operadorActual: 'María González',
    operadoresActivos: ['María González'],
    operadoresRelevo: [],
    tasaInicio: TASA_SEMILLA,
    tasaFin: null,
    ventasTotalUsd: '58.80',
    ventasTotalBs: '47474.53',
    ticketsEmitidos: 4,
    vueltoPagadoBs: '0.00',
    vueltoRetenidoBs: '0.00',
    deudasLiquidadasUsd: '0.00',
    entradasStockReg: 0,
    mermasStockReg: 0,
    cambiosPrecioReg: 0,
    checksumSha256: null,
  };

  return {
    config: { nombre: 'Velmora Universal Store', rubros: 15, capacidades: 255, tienePin: false, privacidadInventario: false },
    productos,
    cuentas,
    categorias: [
      { id: 'cat-general', nombre: 'General' },
      { id: 'cat-viveres', nombre: 'Víveres' },
      { id: 'cat-bebidas', nombre: 'Bebidas y Licores' },
      { id: 'cat-panes', nombre: 'Panes y Horneados' },
    ],
    tasasImpuestos: [
      { id: 'iva-16', nombre: 'IVA General (16%)', porcentaje: '16' },
      { id: 'iva-8', nombre: 'IVA Reducido (8%)', porcentaje: '8' },
      { id: 'iva-0', nombre: 'Exento (0%)', porcentaje: '0' },
    ],
    tasaActual: { valor: TASA_SEMILLA, fechaUnix: ahora, fluctuacionPct: null, direccion: null, fuente: 'BCV' },
    historicoTasas: [
      { id: 'tx-s0003', valor: '805.1200', fechaHora: 'Ayer, 9:00 a. m.', tipo: 'automático', motivo: 'Sincronización BCV' },
      { id: 'tx-s0002', valor: '801.4500', fechaHora: 'Hace 2 días', tipo: 'automático', motivo: 'Sincronización BCV' },
      { id: 'tx-s0001', valor: '798.9000', fechaHora: 'Hace 3 días', tipo: 'automático', motivo: 'Sincronización BCV' },
    ],
    tickets,
    ventasTotalUsd: 95.4,
    ventasTotalBs: 77025,
    metodosPago: [
      ...['BIOPAGO', 'PAGO MOVIL', 'TRANSF.BS.', 'BS.EFEC.', 'PUNTOD.VENTA'].map((nombre) => ({ nombre, moneda: 'BS' })),
      ...['DOL.CASH', 'ZELLE', 'BINAN.USDT'].map((nombre) => ({ nombre, moneda: 'USD' })),
    ],
    respaldos: [
      { id: 'bk-s1', fecha: 'Hace 1 día', archivoNombre: 'velmi_demo_1.backup', registros: 184, tamanoKb: 42, checksumSha256: 'a3f1c0d29b7e4c8a1f6e2d3c4b5a69788796a5b4c3d2e1f00112233445566778' },
      { id: 'bk-s2', fecha: 'Hace 7 días', archivoNombre: 'velmi_demo_2.backup', registros: 151, tamanoKb: 35, checksumSha256: '0f1e2d3c4b5a69788796a5b4c3d2e1f0a3f1c0d29b7e4c8a1f6e2d3c4b5a6978' },
    ],
    operadores: [
      { id: 'op-maria001', nombre: 'María González', activo: true, creadoUnix: ahora - 30 * DIA },
      { id: 'op-jose0002', nombre: 'José Rodríguez', activo: true, creadoUnix: ahora - 20 * DIA },
      { id: 'op-ana00003', nombre: 'Ana Martínez', activo: false, creadoUnix: ahora - 10 * DIA },
    ],
    jornadaActual,
    historicoJornadas: [
      {
        ...jornadaActual,
        id: 'JOR-' + fechaCompacta(ahora - DIA) + '-Z9Y8',
        estado: 'cerrada',
        inicioUnix: ahora - DIA - 10 * HORA,
        finUnix: ahora - DIA,
        ventasTotalUsd: '36.60',
        ventasTotalBs: '29550.47',
        ticketsEmitidos: 7,
        tasaFin: '805.1200',
        checksumSha256: '5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8',
      },
    ],
    semaforoStock: { rojoMax: 5, amarilloMax: 15 },
    anulaciones: [],
    redondeos: [],
    lotes: [],
    dedupVentas: new Map(),
    pinDueno: '',
  };
}

/** The sample debt, in bolívars at the given rate. */
export function semillaDeuda(ahora, tasa = TASA_SEMILLA) {
  return {
    ventaId: 'DEU-C7D8E',
    etiqueta: 'Taller Hermanos Díaz',
    tipo: 'deuda',
    cliente: 'Carlos Díaz',
    nota: 'Paga los viernes',
    fechaAperturaUnix: ahora - 3 * DIA,
    abonosUsd: '5.00',
    abonosBs: Decimal.de(tasa).multiplicar(5).aTexto(2),
    consumos: [
      { id: 'con-1', sku: 'VIV-003', nombre: 'Aceite Vegetal 1 L', cantidad: '3', precioUsd: '3.20', subtotalUsd: '9.60', modoVenta: 'unidad' },
      { id: 'con-2', sku: 'VIV-002', nombre: 'Arroz Blanco Tipo I 1 kg', cantidad: '5', precioUsd: '1.30', subtotalUsd: '6.50', modoVenta: 'unidad' },
    ],
  };
}

/** yyyymmdd of a Unix time at Caracas time. */
export function fechaCompacta(unix) {
  const d = new Date((unix - 4 * HORA) * 1000);
  return `${d.getUTCFullYear()}${String(d.getUTCMonth() + 1).padStart(2, '0')}${String(d.getUTCDate()).padStart(2, '0')}`;
}
