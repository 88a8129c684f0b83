import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bsCorto,
  calcularDineroPorCategoria,
  calcularMargenes,
  diagnosticoDeFechas,
  figurasDeRango,
  inicioDelDia,
  STOCK_TOTAL,
  stockPorUnidad,
  textoStockPorUnidad,
  ticketPromedio,
  tiempoTicket,
  totalesCategorias,
} from '../../src/vistas/panel_calculos.js';
import { esCopiaPrevia, esRespaldoAutomatico, estaVerificado, formatearFechaRespaldo } from '../../src/vistas/panel_respaldos.js';

test('catalogue margins over the priced products', () => {
  const casos = [
    // products, gross, net
    [[{ precioUsd: '10', precioBrutoUsd: '6' }, { precioUsd: '5', precioBrutoUsd: '0' }], 60, 48],
    [[{ precioUsd: '10', precioBrutoUsd: '9' }], 10, 0],
    [[{ precioUsd: '0', precioBrutoUsd: '3' }, { precioUsd: '4' }], 100, 88],
    [[{ precioUsd: '3', precioBrutoUsd: '2' }], 33, 21],
    [[], 0, 0],
    [[{ precioUsd: 'x', precioBrutoUsd: '1' }], 0, 0],
  ];
  for (const [productos, bruto, neto] of casos) {
    assert.deepEqual(calcularMargenes(productos), { margenBrutoPct: bruto, margenNetoPct: neto }, JSON.stringify(productos));
  }
});

test('large Bs amounts are shortened on the cards', () => {
  const casos = [
    ['999999.99', '999.999,99'],
    ['1000000', '1,00 Millones'],
    ['47474.53', '47.474,53'],
    ['1234567890', '1,23 Mil Millones'],
    ['999999999.99', '1.000,00 Millones'],
    ['0', '0,00'],
  ];
  for (const [v, texto] of casos) assert.equal(bsCorto(v), texto, v);
});

test('money per category from the catalogue when the figures carry none', () => {
  const filas = calcularDineroPorCategoria(
    [
      { categoriaId: 'cat-a', stock: '10', precioBrutoUsd: '2', precioUsd: '3' },
      { categoriaId: 'cat-a', stock: 'x', precioBrutoUsd: '1', precioUsd: '1' },
      { stock: '5', precioBrutoUsd: '4', precioUsd: '4' },
      { categoriaId: 'cat-perdida', stock: '1', precioUsd: '1' },
    ],
    [{ id: 'cat-a', nombre: 'Víveres' }, { id: 'cat-b', nombre: 'Vacía' }],
    '40',
  );
  const por = Object.fromEntries(filas.map((f) => [f.categoriaId, f]));
  assert.deepEqual(Object.keys(por), ['cat-a', 'cat-b', 'cat-general', 'cat-perdida']);
  assert.deepEqual(por['cat-a'], {
    categoriaId: 'cat-a', nombre: 'Víveres', cantidadProductos: 2, unidadesStock: '10',
    dineroBrutoUsd: '20.00', dineroBrutoBs: '800.00', dineroVentaUsd: '30.00', dineroVentaBs: '1200.00',
    margenBrutoProyectadoUsd: '10.00', margenBrutoPct: '33.3', porcentajeCapital: '50.0',
  });
  assert.equal(por['cat-b'].porcentajeCapital, '0.0');
  assert.equal(por['cat-b'].margenBrutoPct, '0.0');
  assert.equal(por['cat-general'].margenBrutoProyectadoUsd, '0.00');
  assert.equal(por['cat-perdida'].nombre, 'General');
  const t = totalesCategorias(filas);
  assert.equal(t.productos, 4);
  assert.equal(t.bruto.aTexto(2), '40.00');
  assert.equal(t.venta.aTexto(2), '51.00');
  assert.equal(t.margenPct, '21.6');
});

test('the stock per category keeps each product\'s unit: kilograms are never added to units', () => {
  const productos = [
    { sku: 'PAN', stock: '5', capacidades: 1, categoriaId: '' },
    { sku: 'QUESO', stock: '3.000', capacidades: 3, categoriaId: null },
    { sku: 'LECHE', stock: '1500', capacidades: 3, unidad: 'ml', categoriaId: 'cat-b' },
    { sku: 'JUGO', stock: '4', capacidades: 1, unidad: 'un', categoriaId: 'cat-b' },
    { sku: 'SERV', stock: '7', capacidades: 1, sinStock: true, categoriaId: 'cat-s' },
    { sku: 'HIELO', stock: '11.4', capacidades: 1, unidad: 'kg', categoriaId: 'cat-h' },
  ];
  const stock = stockPorUnidad(productos);
  const casos = [
    ['cat-general', '5 un. + 3 kg'],
    ['cat-b', '4 un. + 1.500 ml'],
    ['cat-s', '0 un.'],
    ['cat-h', '11,4 kg'],
    [STOCK_TOTAL, '9 un. + 14,4 kg + 1.500 ml'],
  ];
  for (const [clave, texto] of casos) assert.equal(textoStockPorUnidad(stock.get(clave)), texto, String(clave));
  assert.equal(stock.has('cat-nada'), false);
  assert.equal(textoStockPorUnidad(stockPorUnidad([{ stock: '0', capacidades: 3 }]).get(STOCK_TOTAL)), '0 kg');
});

test('a ticket\'s time: fechaUnix, else its fechaHora in UTC, else the fallback', () => {
  const casos = [
    [{ fechaUnix: 100 }, 100],
    [{ fechaUnix: 0, fechaHora: '2026-03-10 13:00:00' }, Date.UTC(2026, 2, 10, 13) / 1000],
    [{ fechaHora: '2026-03-10T13:00:05' }, Date.UTC(2026, 2, 10, 13, 0, 5) / 1000],
    [{ fechaHora: '10/03/2026 13:00' }, -1],
    [{}, -1],
  ];
  for (const [t, esperado] of casos) assert.equal(tiempoTicket(t, -1), esperado, JSON.stringify(t));
});

const DIA = 86400;
const hoy = inicioDelDia('2026-03-10');
const venta = (id, t, lineas = []) => ({ ventaId: id, fechaUnix: t, totalUsd: '10', totalBs: '400', lineas });

test('the date diagnosis: "Hasta" counts its whole day; an inverted range is refused', () => {
  assert.equal(hoy, Date.UTC(2026, 2, 10, 4) / 1000);
  const ventas = [venta('a', hoy - 1), venta('b', hoy + 10), venta('c', hoy + DIA - 1), venta('d', hoy + DIA)];
  const ids = (r) => r.ventas.map((v) => v.ventaId);
  assert.deepEqual(ids(diagnosticoDeFechas(ventas, '', '2026-03-10')), ['a', 'b', 'c']);
  assert.deepEqual(ids(diagnosticoDeFechas(ventas, '2026-03-10', '2026-03-10')), ['b', 'c']);
  assert.deepEqual(ids(diagnosticoDeFechas(ventas, '2026-03-11', '')), ['d']);
  assert.equal(diagnosticoDeFechas(ventas, '2026-03-11', '2026-03-10').error, 'Rango inválido: la fecha "Desde" es posterior a la fecha "Hasta".');
  assert.equal(diagnosticoDeFechas(ventas, '', '').error, 'Selecciona una fecha Desde o Hasta para iniciar el diagnóstico.');
  assert.equal(
    diagnosticoDeFechas(ventas, '', '2026-03-10').estado,
    'Diagnóstico activo (Inicio al 10/03/2026): 3 transacciones registradas',
  );
});

test('the date diagnosis costs each line by its mode and keeps the profit at or above 0', () => {
  const productos = [
    { sku: 'P', precioBrutoUsd: '1', presentaciones: [{ nombre: 'Caja x6', unidades: 6 }] },
    { sku: 'B', precioBrutoUsd: '2', esCaja: true, unidadesPorCaja: 12 },
  ];
  const lineas = [
    { sku: 'P', nombre: 'Pan', cantidad: '2', modoVenta: 'caja X6', subtotalUsd: '9' },
    { sku: 'B', nombre: 'Bebida', cantidad: '1', modoVenta: 'paquete', subtotalUsd: '0', precioUsd: '30' },
    { sku: 'Z', nombre: 'Fuera', cantidad: '1', subtotalUsd: '1' },
  ];
  const r = diagnosticoDeFechas([venta('x', hoy + 5, lineas)], '2026-03-10', '', { productos });
  assert.equal(r.costo.aTexto(2), '36.00');
  assert.equal(r.figuras.gananciaBrutaUsd, '0.00');
  assert.deepEqual(r.figuras.topProductos.map((p) => [p.nombre, p.totalUsd]), [['Bebida', '30.00'], ['Pan', '9.00'], ['Fuera', '1.00']]);
});

test('a range button sums the period and ranks the best sellers by revenue, ten at most', () => {
  const ahoraMs = (hoy + 12 * 3600) * 1000;
  const linea = (sku, cantidad, subtotal) => ({ sku, nombre: sku, cantidad, subtotalUsd: subtotal });
  const ventas = [
    venta('1', hoy + 3600, [linea('A', '1.6', '2'), linea('B', '1', '5')]),
    venta('2', hoy - 2 * DIA, [linea('A', '1', '4')]),
    ...Array.from({ length: 11 }, (_, i) => venta(`z${i}`, hoy, [linea(`S${i}`, '1', '0.5')])),
  ];
  const f = figurasDeRango(ventas, 1, { ahoraMs, margenes: { margenBrutoPct: 40, margenNetoPct: 28 }, figuras: { criticos: [1] } });
  assert.equal(f.tickets24h, 12);
  assert.equal(f.ventas24hUsd, '120.00');
  assert.equal(f.gananciaBrutaUsd, '48.00');
  assert.equal(f.gananciaNetaUsd, '33.60');
  assert.deepEqual(f.criticos, [1]);
  assert.equal(f.topProductos.length, 10);
  assert.deepEqual(f.topProductos[0], { nombre: 'B', cantidad: '1', totalUsd: '5.00', porcentaje: '4.2' });
  assert.deepEqual(f.topProductos[1].cantidad, '2');
  // A part payment on an account is money of the period, not a ticket.
  const conAbono = figurasDeRango([...ventas, { ...venta('ab', hoy + 60, []), canal: 'ABONO A CUENTA' }], 1, { ahoraMs, margenes: { margenBrutoPct: 40, margenNetoPct: 28 } });
  assert.equal(conAbono.tickets24h, 12);
  assert.equal(conAbono.ventas24hUsd, '130.00');
  const semana = figurasDeRango(ventas, 7, { ahoraMs, margenes: { margenBrutoPct: 0, margenNetoPct: 0 } });
  assert.equal(semana.topProductos[0].nombre, 'A');
  assert.equal(ticketPromedio('10', 3), '3.33');
  assert.equal(ticketPromedio('10', 0), '0.00');
});

test('backups: automatic or manual by name, the date on a 24-hour clock, verified only when checked', () => {
  const nombres = [
    ['velmi_1700000000.backup', true],
    ['velmi_manual_1700000000.backup', false],
    ['copia_auto_manual.backup', false],
    ['AUTO-copia.backup', true],
    ['bk-123.backup', true],
    ['RESPALDO-MANUAL-X.backup', false],
    ['subida.backup', false],
    ['velmi_antes_de_restaurar_1700000000.backup', false],
    ['velmi_antes_de_restaurar_1700000000-1.backup', false],
  ];
  for (const [n, auto] of nombres) assert.equal(esRespaldoAutomatico(n), auto, n);
  assert.equal(esCopiaPrevia('velmi_antes_de_restaurar_1700000000.backup'), true);
  assert.equal(esCopiaPrevia('velmi_1700000000.backup'), false);
  const fechas = [
    [undefined, 'Fecha no disponible'],
    ['', 'Fecha no disponible'],
    ['Ahora mismo', 'Ahora mismo'],
    ['Hoy, 9:00', 'Hoy, 9:00'],
    ['Ayer', 'Ayer'],
    ['2024-03-05 00:07', '05/03/2024 · 00:07'],
    ['2024-03-05 13:45', '05/03/2024 · 13:45'],
    ['2024-03-05T12:00', '05/03/2024 · 12:00'],
    ['2024-03-05 09:19', '05/03/2024 · 09:19'],
    ['Hace 7 días', 'Hace 7 días'],
  ];
  for (const [f, texto] of fechas) assert.equal(formatearFechaRespaldo(f), texto, String(f));
  assert.equal(estaVerificado({ checksumSha256: 'ab' }), false);
  assert.equal(estaVerificado({ verificado: 'true' }), false);
  assert.equal(estaVerificado({ verificado: true }), true);
});
