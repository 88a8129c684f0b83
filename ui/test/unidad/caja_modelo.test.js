// The till's cart model and its arithmetic under Node: sale modes and their
// factors, weighed steps, stock across modes, the locked rate, paging and
// quick entry, and the charge's arguments.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ModeloApp } from '../../src/nucleo/modelo_app.js';
import { CajaViewModel } from '../../src/vistas/caja_modelo.js';
import { claveIdempotencia, figurasTurno, importeLinea, modoDeVenta, paginaDe, tasaParaBloquear } from '../../src/vistas/caja_calculos.js';

const REFRESCO = { sku: 'REF', nombre: 'Refresco', precioUsd: '1.00', stock: '20', capacidades: 1, presentaciones: [{ nombre: 'Caja x12', precioUsd: '10.00', unidades: 12 }] };
const QUESO = { sku: 'QUE', nombre: 'Queso', precioUsd: '6.50', stock: '3', capacidades: 3, unidad: 'kg' };
const CAJA = { sku: 'CER', nombre: 'Cerveza', precioUsd: '1.00', stock: '50', capacidades: 1, esCaja: true, unidadesPorCaja: 24 };
const PAQUETE = { sku: 'GAL', nombre: 'Galletas', precioUsd: '0.50', stock: '30', capacidades: 1, precioPaqueteUsd: '5.00', nombrePaquete: 'Paquete x12', unidadesPorCaja: 12 };
const LIBRE = { sku: 'SER', nombre: 'Servicio', precioUsd: '2.00', stock: '0', capacidades: 1, sinStock: true };

function caja(lista = [REFRESCO, QUESO, CAJA, PAQUETE, LIBRE], { tasa = '40.2567', api = {} } = {}) {
  const productos = structuredClone(lista);
  const modelo = new ModeloApp({});
  if (tasa) modelo.setTasa(tasa);
  const vm = new CajaViewModel(modelo, { productos: async () => productos, ...api });
  vm.ponerProductos(productos);
  return vm;
}

test('sale modes: price and units of stock per item', () => {
  const casos = [
    [REFRESCO, 'unidad', '1.00', '1', 'unidad'],
    [REFRESCO, 'caja X12', '10.00', '12', 'presentacion'],
    [REFRESCO, 'paquete', '1.00', '1', 'unidad'],
    [CAJA, 'paquete', '24.00', '24', 'paquete'],
    [PAQUETE, 'paquete', '5.00', '12', 'paquete'],
    [QUESO, 'unidad', '6.50', '1', 'unidad'],
  ];
  for (const [p, modo, precio, factor, tipo] of casos) {
    const m = modoDeVenta(p, modo);
    assert.deepEqual([m.precio.aTexto(2), m.factor.aTextoCorto(), m.tipo], [precio, factor, tipo], `${p.sku} ${modo}`);
  }
});

test('adding: weighed steps of 0.25, whole items otherwise, one line per product and mode', () => {
  const vm = caja();
  for (let i = 0; i < 4; i++) assert.equal(vm.agregar('QUE'), null);
  assert.equal(vm.agregar('REF'), null);
  assert.equal(vm.agregar('REF'), null);
  assert.equal(vm.agregar('REF', 'Caja x12'), null);
  assert.equal(vm.agregar('NADA'), 'Producto no encontrado');
  assert.deepEqual(
    vm.lineasCarrito().map((l) => [l.sku, l.modoVenta, l.cantidad.aTextoCorto(), l.pesable, l.precioUsd.aTexto(2)]),
    [['QUE', 'unidad', '1', true, '6.50'], ['REF', 'unidad', '2', false, '1.00'], ['REF', 'Caja x12', '1', false, '10.00']],
  );
  assert.deepEqual(vm.items(), [
    { sku: 'QUE', cantidad: '1', modoVenta: 'unidad' },
    { sku: 'REF', cantidad: '2', modoVenta: 'unidad' },
    { sku: 'REF', cantidad: '1', modoVenta: 'Caja x12' },
  ]);
  assert.equal(vm.totalUsd().aTexto(2), '18.50');
});

test('stock is summed across modes; lowering is never refused; a product without stock control never', () => {
  const vm = caja();
  assert.equal(vm.agregar('REF', 'Caja x12'), null);
  for (let i = 0; i < 8; i++) assert.equal(vm.agregar('REF'), null);
  assert.equal(vm.agregar('REF'), 'Stock insuficiente para Refresco. Disponible: 20, Solicitado: 21');
  assert.equal(vm.cambiarCantidad('REF', 9, 'unidad'), 'Stock insuficiente para Refresco. Disponible: 20 un., Solicitado: 21 un.');
  assert.equal(vm.lineasCarrito()[1].cantidad.aTextoCorto(), '8');
  vm.porSku.get('REF').stock = '5';
  assert.equal(vm.cambiarCantidad('REF', 7, 'unidad'), null, 'lowering below the stock is allowed');
  assert.equal(vm.lineasCarrito()[1].cantidad.aTextoCorto(), '7');
  for (let i = 0; i < 30; i++) assert.equal(vm.agregar('SER'), null);
  // A box product's package takes unidadesPorCaja units, also for a package sold by its price.
  const otro = caja();
  assert.equal(otro.agregar('GAL', 'paquete'), null);
  assert.equal(otro.agregar('GAL', 'paquete'), null);
  assert.equal(otro.agregar('GAL'), null);
  assert.match(otro.agregar('GAL', 'paquete'), /Disponible: 30, Solicitado: 37$/);
  // Weighed: 3 kg in stock, the 13th quarter is refused.
  const q = caja();
  for (let i = 0; i < 12; i++) assert.equal(q.agregar('QUE'), null);
  assert.equal(q.agregar('QUE'), 'Stock insuficiente para Queso. Disponible: 3, Solicitado: 3.25');
  // A weighed quantity is refused in the product's unit.
  assert.equal(q.cambiarCantidad('QUE', '3.5', 'unidad'), 'Stock insuficiente para Queso. Disponible: 3 kg, Solicitado: 3.5 kg');
});

test('quantities: three decimals for a weighed line, whole for a unit product, 0 removes the line', () => {
  const vm = caja();
  vm.agregar('QUE');
  vm.agregar('REF');
  const casos = [
    ['QUE', '1.23456', '1.235'],
    ['QUE', '-2', null],
    ['REF', '2.6', '3'],
    ['REF', '0.4', null],
  ];
  for (const [sku, valor, esperado] of casos) {
    if (!vm.lineasCarrito().some((l) => l.sku === sku)) vm.agregar(sku);
    assert.equal(vm.cambiarCantidad(sku, valor, 'unidad'), null);
    const l = vm.lineasCarrito().find((x) => x.sku === sku);
    assert.equal(l ? l.cantidad.aTextoCorto() : null, esperado, `${sku} ${valor}`);
  }
});

test('the rate is rounded once when locked, kept while the cart has lines, released when it empties; 0 is never locked', () => {
  const vm = caja();
  assert.equal(vm.tasaBloqueadaTicket, null);
  vm.agregar('REF');
  assert.equal(vm.tasaBloqueadaTicket.aTexto(), '40.26');
  vm.modelo.setTasa('50');
  vm.agregar('REF');
  assert.equal(vm.tasaTicket().aTexto(), '40.26');
  assert.equal(vm.totalBs().aTexto(2), '80.52');
  vm.quitar('REF', 'unidad');
  assert.equal(vm.tasaBloqueadaTicket, null);
  vm.agregar('REF');
  assert.equal(vm.tasaBloqueadaTicket.aTexto(), '50.00');
  vm.vaciar();
  assert.equal(vm.tasaBloqueadaTicket, null);

  const sinTasa = caja(undefined, { tasa: null });
  sinTasa.agregar('REF');
  assert.equal(sinTasa.tasaBloqueadaTicket, null);
  assert.equal(sinTasa.totalBs().aTexto(2), '0.00');
  sinTasa.modelo.setTasa('36.5');
  sinTasa.agregar('REF');
  assert.equal(sinTasa.tasaBloqueadaTicket.aTexto(), '36.50', 'the next addition locks the first rate above 0');
  for (const [v, e] of [['0', null], ['-3', null], ['0.004', null], ['36.555', '36.56'], ['abc', null]]) {
    assert.equal(tasaParaBloquear(v)?.aTexto() ?? null, e, v);
  }
});

test('search and pages: name or code, case-insensitive, catalogue order; the page is clamped after a reload', () => {
  const muchos = Array.from({ length: 60 }, (_, i) => ({ sku: `P-${i}`, nombre: i % 2 ? `abc ${i}` : `Otro ${i}`, precioUsd: '1', stock: '1', capacidades: 1 }));
  muchos.push({ sku: 'XABCX', nombre: 'Código', precioUsd: '1', stock: '1', capacidades: 1 }, { sku: 'Z', nombre: 'ABC mayúscula', precioUsd: '1', stock: '1', capacidades: 1 });
  const vm = caja(muchos);
  assert.equal(vm.totalPaginas(), 3);
  vm.setBusqueda('  ABC ');
  assert.equal(vm.totalProductosFiltrados(), 32);
  assert.deepEqual(vm.productosFiltrados().slice(-2).map((p) => p.sku), ['XABCX', 'Z']);
  assert.equal(vm.totalPaginas(), 2);
  vm.paginaSiguiente();
  vm.paginaSiguiente();
  assert.equal(vm.paginaActual(), 2);
  assert.equal(vm.visibles().length, 8);
  vm.ponerProductos(muchos.slice(0, 10));
  assert.equal(vm.visibles().length, 5);
  assert.equal(vm.paginaActual(), 1);
  assert.deepEqual(paginaDe([1, 2, 3], 9, 2), { pagina: 2, items: [3] });
  assert.equal(vm.productoPorCodigo(' p-3 ')?.sku, 'P-3');
});

test('search: accents and case fold as in the history search, and every word typed must be found', () => {
  const vm = caja([
    { sku: 'MAI-1', nombre: 'Maíz Cariaco', precioUsd: '1', stock: '1', capacidades: 1 },
    { sku: 'HAR-1', nombre: 'Harina PAN 1 kg', precioUsd: '1', stock: '1', capacidades: 1 },
    { sku: 'NAM-1', nombre: 'Ñame', precioUsd: '1', stock: '1', capacidades: 1 },
    { sku: 'PAN-9', nombre: 'Pan Dulce', precioUsd: '1', stock: '1', capacidades: 1 },
  ]);
  const casos = [
    ['maiz', ['MAI-1']],
    ['MAÍZ', ['MAI-1']],
    ['harina pan', ['HAR-1']],
    ['  pan   harina ', ['HAR-1']],
    ['pan', ['HAR-1', 'PAN-9']],
    ['harinapan', []],
    ['name', ['NAM-1']],
    ['pan 9', ['PAN-9']],
    ['dulce kg', []],
  ];
  for (const [texto, skus] of casos) {
    vm.setBusqueda(texto);
    assert.deepEqual(vm.productosFiltrados().map((p) => p.sku), skus, texto);
  }
});

test('the charge: checks the summed stock, sends the cart, a new key per call, the locked rate; a failed reload still answers the ticket', async () => {
  const llamadas = [];
  let falla = false;
  const vm = caja(undefined, {
    api: {
      registrarVenta: async (...a) => {
        llamadas.push(a);
        return { ventaId: `v-${llamadas.length}` };
      },
      productos: async () => {
        if (falla) throw new Error('sin catálogo');
        return [REFRESCO];
      },
    },
  });
  await assert.rejects(vm.cobrar('0', [], { estado: 'SIN_VUELTO' }, '40'), /Carrito vacio/);
  vm.agregar('REF', 'Caja x12');
  vm.agregar('REF');
  vm.porSku.get('REF').stock = '12';
  await assert.rejects(vm.cobrar('500.00', [], {}, vm.tasaTicket()), { message: 'Stock insuficiente para Refresco. Disponible: 12 un., En carrito: 13 un.' });
  vm.porSku.get('REF').stock = '20';
  const original = console.warn;
  console.warn = () => {};
  falla = true;
  const ticket = await vm.cobrar('500.00', [{ metodo: 'BIOPAGO' }], { estado: 'SIN_VUELTO' }, vm.tasaTicket());
  console.warn = original;
  assert.deepEqual(ticket, { ventaId: 'v-1' });
  assert.equal(vm.lineasCarrito().length, 0);
  assert.equal(vm.tasaBloqueadaTicket, null);
  const [items, monto, pagos, vuelto, clave, tasa] = llamadas[0];
  assert.deepEqual(items, [{ sku: 'REF', cantidad: '1', modoVenta: 'Caja x12' }, { sku: 'REF', cantidad: '1', modoVenta: 'unidad' }]);
  assert.deepEqual([monto, pagos, vuelto, tasa], ['500.00', [{ metodo: 'BIOPAGO' }], { estado: 'SIN_VUELTO' }, '40.26']);
  assert.match(clave, /^sale-\d+-[0-9a-z]{1,6}$/);
  falla = false;
  vm.agregar('REF');
  await vm.cobrar(undefined, [], {}, '0');
  assert.notEqual(llamadas[1][4], clave);
  assert.deepEqual([llamadas[1][1], llamadas[1][5]], ['0', undefined]);
  assert.equal(claveIdempotencia(1700000000000, 0.5), 'sale-1700000000000-i');
});

test('the preview: at the locked rate; without one, the back end\'s rate is locked rounded and the cart priced again at it', async () => {
  const pedidos = [];
  const api = {
    previsualizarCobro: async (items, tasa) => {
      pedidos.push(tasa);
      const t = tasa ?? '36.5049';
      return { totalUsd: '1.00', totalBs: t, tasaAplicada: t };
    },
  };
  const con = caja(undefined, { api });
  con.agregar('REF');
  const r1 = await con.previsualizar();
  assert.deepEqual([r1.tasa.aTexto(), r1.totalBs.aTexto()], ['40.26', '40.26']);
  const sin = caja(undefined, { tasa: null, api });
  sin.agregar('REF');
  const r2 = await sin.previsualizar();
  assert.deepEqual(pedidos, ['40.26', undefined, '36.50']);
  assert.deepEqual([r2.tasa.aTexto(), r2.totalBs.aTexto()], ['36.50', '36.50']);
  assert.equal(sin.tasaBloqueadaTicket.aTexto(), '36.50');
});

test('a line is priced as the back end prices it: 0.750 kg at $6.50 and 236.46 is Bs 1,152.7425, not its cents first', () => {
  const { usd, bs } = importeLinea({ precioUsd: '6.50', cantidad: '0.750' }, '236.46');
  assert.equal(usd.aTexto(), '4.87500');
  assert.equal(bs.aTexto(2), '1152.74');
});

test('the shift history counts a part payment in the money and the methods, not as a ticket', () => {
  // The shift's own figures, as the back end keeps them.
  const jornada = { inicioUnix: 100, operadorActual: 'Ana', ventasTotalUsd: '7', ventasTotalBs: '280', ticketsEmitidos: 1 };
  const ventas = [
    { ventaId: 'v1', fechaUnix: 110, canal: 'VENTA DIRECTA', totalUsd: '5', totalBs: '200', pagos: [{ metodo: 'BIOPAGO', montoUsd: '5', montoBs: '200' }] },
    { ventaId: 'a1', fechaUnix: 120, canal: 'ABONO A CUENTA', totalUsd: '2', totalBs: '80', pagos: [{ metodo: 'DOL.CASH', montoUsd: '2', montoBs: '80' }] },
  ];
  const f = figurasTurno(jornada, ventas, []);
  assert.equal(f.contados, 1);
  assert.equal(f.abonos, 1);
  assert.equal(f.totalUsd.aTexto(), '7');
  assert.deepEqual(f.porCajero.map((g) => [g.nombre, g.n, g.abonos, g.usd.aTexto()]), [['Ana', 1, 1, '7']]);
  assert.deepEqual(f.porMetodo.map((g) => [g.nombre, g.usd.aTexto()]), [['BIOPAGO', '5'], ['DOL.CASH', '2']]);
});

test('the shift history holds the shift\'s own figures, the tickets at the cent and the change customers left', () => {
  const jornada = { inicioUnix: 100, operadorActual: 'Ana', ventasTotalUsd: '6.10', ventasTotalBs: '222.66', ticketsEmitidos: 2 };
  const ventas = [
    { ventaId: 'v1', fechaUnix: 110, operador: 'Ana, Luis', totalUsd: '4.35', totalBs: '158.7750', pagos: [] },
    { ventaId: 'v2', fechaUnix: 120, operador: 'Ana, Luis', totalUsd: '1.75', totalBs: '63.8750', pagos: [] },
  ];
  const redondeos = [
    { ventaId: 'v1', fechaUnix: 110, montoBs: '0.0050', tasa: '36.50', metodo: 'CENTIMOS' },
    { ventaId: 'v2', fechaUnix: 120, montoBs: '0.0050', tasa: '36.50', metodo: 'CENTIMOS' },
    { ventaId: 'v0', fechaUnix: 105, montoBs: '1.22', tasa: '36.50', metodo: 'BS.EFEC.' },
  ];
  const f = figurasTurno(jornada, ventas, redondeos);
  assert.deepEqual([f.totalBs.aTexto(2), f.contados], ['222.66', 2]);
  assert.deepEqual(f.porCajero.map((g) => [g.nombre, g.n, g.bs.aTexto(2)]), [['Ana, Luis', 2, '222.66']]);
  assert.equal(f.porMetodoCierre['VENTA DIRECTA'].bs, '222.66');
  assert.equal(f.redondeoBs.aTexto(2), '1.22');
});
