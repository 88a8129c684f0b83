import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  caduceDeFecha,
  cantidadMovimiento,
  MENSAJES_STOCK,
  cerrarDecimal,
  cerrarEntero,
  desdePrecio,
  entradaEdicion,
  entradaNuevoProducto,
  etiquetaUnidad,
  filtrarDecimal,
  filtrarEntero,
  filtrarProductos,
  filtrarTexto,
  MENSAJES_ALTA,
  MENSAJES_EDICION,
  opcionPropia,
  paginar,
  precioDesdeCosto,
  semaforoDe,
  stockDeCajas,
  textoStockCatalogo,
  textoStockRepo,
} from '../../src/vistas/inventario_calculo.js';

test('price from cost, margin and tax, exact to the cent', () => {
  const casos = [
    // costo, margen, impuesto, precio
    ['10', '30', '16', '15.08'],
    ['10', '30', '0', '13.00'],
    ['7.69', '30', '16', '11.60'],
    ['1.234,56', '30', '16', '1861.72'], // es-VE input: 1234.56
    ['0,1', '0', '0', '0.10'],
    ['0.1', '', '8', '0.11'], // an unreadable margin counts as 0
    ['3.33', '33.3', '16', '5.15'], // 5.149... rounds down, 5.15 from the exact product
    ['0.05', '10', '0', '0.06'], // 0.055 exactly: half away from zero
    ['99999.99', '999', '16', '1274839.87'],
    ['0', '30', '16', null],
    ['', '30', '16', null],
    ['abc', '30', '16', null],
  ];
  for (const [costo, margen, impuesto, esperado] of casos) {
    assert.equal(precioDesdeCosto({ costo, margen, impuesto }), esperado, `${costo} ${margen} ${impuesto}`);
  }
});

test('a typed price gives the margin over a cost, else the cost under a margin', () => {
  const casos = [
    // precio, costo, margen, impuesto, resultado
    ['15.08', '10', '30', '16', { margen: '30.0' }],
    ['11.60', '', '30', '16', { costo: '7.69' }],
    ['11,60', '0', '30', '16', { costo: '7.69' }],
    ['13', '10', '99', '0', { margen: '30.0' }],
    ['9', '10', '30', '16', { margen: '0.0' }], // below cost: never a negative margin
    ['10.005', '10', '', '0', { margen: '0.1' }], // 0.05 % rounds to one decimal, away from zero
    ['20', '', '', '16', {}], // no cost, no margin: nothing to compute
    ['20', '', '0', '16', {}],
    ['0', '10', '30', '16', {}],
    ['', '10', '30', '16', {}],
    ['1.000,00', '', '25', '0', { costo: '800.00' }],
  ];
  for (const [precio, costo, margen, impuesto, esperado] of casos) {
    assert.deepEqual(desdePrecio({ precio, costo, margen, impuesto }), esperado, `${precio} ${costo} ${margen} ${impuesto}`);
  }
});

test('a price typed key by key over no cost keeps deriving the cost, never a margin over its own first key', () => {
  const f = { costo: '', margen: '30', impuesto: '16' };
  for (const precio of ['1', '11', '11.', '11.6', '11.60']) {
    Object.assign(f, desdePrecio({ precio, ...f, costoEscrito: false }));
  }
  assert.deepEqual(f, { costo: '7.69', margen: '30', impuesto: '16' });
  // A cost the user typed gives the margin instead.
  assert.deepEqual(desdePrecio({ precio: '11.60', costo: '7.69', margen: '30', impuesto: '16', costoEscrito: true }), { margen: '30.0' });
});

test('decimal fields keep es-VE input while typed and write it out when left', () => {
  const precio = { max: '99999.99', largo: 8 };
  const casos = [
    // tecleado, mientras, al salir
    ['12abc,5', '12,5', '12.5'],
    ['1.234,567', '1.234,56', '1234.56'],
    ['1.234', '1.234', '1.23'], // points alone: the page's reader takes the first as the decimal point
    ['1,2,3', '1,23', '1.23'],
    ['123456789', '99999.99', '99999.99'], // cut to 8 characters, then held at the maximum
    ['12,3456', '12,34', '12.34'],
    ['99999.999', '99999.99', '99999.99'],
    ['0.5', '0.5', '0.5'],
    [',', ',', ''],
    ['', '', ''],
  ];
  for (const [tecleado, mientras, alSalir] of casos) {
    assert.equal(filtrarDecimal(tecleado, precio), mientras, `typed ${tecleado}`);
    assert.equal(cerrarDecimal(tecleado, precio), alSalir, `left ${tecleado}`);
  }
  assert.equal(filtrarDecimal('1500', { max: '999', largo: 5 }), '999');
});

test('whole-number and text filters', () => {
  assert.equal(filtrarEntero('1a2b3', { max: 1000, largo: 4 }), '123');
  assert.equal(filtrarEntero('5000', { max: 1000, largo: 4 }), '1000');
  assert.equal(filtrarEntero('123456', { max: 9999, largo: 4 }), '1234');
  assert.equal(cerrarEntero('1', { min: 2, max: 1000, largo: 4 }), '2');
  assert.equal(cerrarEntero('', { min: 2, max: 1000, largo: 4 }), '2');
  assert.equal(cerrarEntero('007', { min: 2, max: 1000, largo: 4 }), '7');
  assert.equal(cerrarEntero('', { min: 0, max: 9999, largo: 4 }), '');
  // Emptied or below its minimum, a field takes back what it held, never a number of its own.
  const caja = { min: 2, max: 1000, largo: 4 };
  const alSalir = [
    // tecleado, previo, resultado
    ['', '12', '12'],
    ['1', '12', '12'],
    ['0', '24', '24'],
    ['', '1', '2'], // what it held was itself out of bounds
    ['', '', '2'],
    ['6', '12', '6'],
  ];
  for (const [tecleado, previo, resultado] of alSalir) {
    assert.equal(cerrarEntero(tecleado, { ...caja, previo }), resultado, `${tecleado} over ${previo}`);
  }
  assert.equal(cerrarEntero('', { min: 1, max: 9999, largo: 4, previo: '6' }), '6');
  assert.equal(filtrarTexto('Ñame <b>"Añejo"</b> #1 / 2,5-kg_x%', 64), 'Ñame bAñejo/b #1 / 2,5-kg_x');
  assert.equal(filtrarTexto('a'.repeat(50), 40).length, 40);
});

test('stock from boxes, and stock texts with boxes and units', () => {
  assert.equal(stockDeCajas('5', '12'), '60');
  assert.equal(stockDeCajas('0', '12'), '0');
  assert.equal(stockDeCajas('', '12'), null);
  assert.equal(stockDeCajas('5', '1'), null);
  const casos = [
    // producto, catálogo, depósito
    [{ stock: '44', esCaja: true, unidadesPorCaja: 12 }, '3 cj. + 8 un. (44 un.)', '3 cajas y 8 un. (44 un.)'],
    [{ stock: '24.000', esCaja: true, unidadesPorCaja: 12 }, '2 cj. + 0 un. (24 un.)', '2 cajas y 0 un. (24 un.)'],
    [{ stock: '5', esCaja: true, unidadesPorCaja: 12 }, '0 cj. + 5 un. (5 un.)', '0 cajas y 5 un. (5 un.)'],
    [{ stock: '25.5', esCaja: true, unidadesPorCaja: 12 }, '2 cj. + 1,5 un. (25,5 un.)', '2 cajas y 1,5 un. (25,5 un.)'],
    [{ stock: '7', esCaja: true, unidadesPorCaja: 1 }, '7 un.', '7 un.'],
    [{ stock: '12.5', unidad: 'kg' }, '12,5 kg', '12,5 kg'],
    [{ stock: '1200', unidad: 'ml' }, '1.200 ml', '1.200 ml'],
    [{ stock: '3', capacidades: 3 }, '3 kg', '3 kg'],
    [{ stock: '3', capacidades: 1, unidad: 'un' }, '3 un.', '3 un.'],
    [{ stock: '0', sinStock: true }, 'LIBRE', 'Venta libre'],
  ];
  for (const [p, catalogo, repo] of casos) {
    assert.equal(textoStockCatalogo(p), catalogo, JSON.stringify(p));
    assert.equal(textoStockRepo(p), repo, JSON.stringify(p));
  }
  assert.equal(etiquetaUnidad({ unidad: 'KG' }), 'kg');
  assert.equal(etiquetaUnidad({ unidad: 'caja', capacidades: 1 }), 'un.');
});

test('traffic light by the shop thresholds', () => {
  const umbral = { rojoMax: 5, amarilloMax: 15 };
  const casos = [
    [{ stock: '0' }, 'rojo'],
    [{ stock: '5' }, 'rojo'],
    [{ stock: '5.01' }, 'ambar'],
    [{ stock: '15' }, 'ambar'],
    [{ stock: '16' }, 'verde'],
    [{ stock: '0', sinStock: true }, 'libre'],
  ];
  for (const [p, luz] of casos) assert.equal(semaforoDe(p, umbral), luz, p.stock);
});

test('lists: search by name or SKU within a category, pages held in range', () => {
  const productos = [
    { sku: 'VIV-001', nombre: 'Harina', categoriaId: 'cat-viveres' },
    { sku: 'LIC-001', nombre: 'Ron Añejo', categoriaId: 'cat-bebidas' },
    { sku: 'ELE-001', nombre: 'Audífonos' },
    { sku: 'ELE-002', nombre: 'Cargador', categoriaId: '' },
  ];
  const skus = (l) => l.map((p) => p.sku);
  assert.deepEqual(skus(filtrarProductos(productos, { busqueda: 'añejo' })), ['LIC-001']);
  assert.deepEqual(skus(filtrarProductos(productos, { busqueda: 'ele-' })), ['ELE-001', 'ELE-002']);
  assert.deepEqual(skus(filtrarProductos(productos, { categoria: 'cat-general' })), ['ELE-001', 'ELE-002']);
  assert.deepEqual(skus(filtrarProductos(productos, { categoria: 'cat-viveres', busqueda: 'ron' })), []);
  const lista = Array.from({ length: 25 }, (_, i) => i);
  assert.deepEqual(paginar(lista, 3, 10), { items: [20, 21, 22, 23, 24], pagina: 3, paginas: 3, total: 25 });
  assert.equal(paginar(lista, 9, 10).pagina, 3);
  assert.equal(paginar([], 2, 10).pagina, 1);
});

const formulario = (extra = {}) => ({
  nombre: ' Pan Dulce ',
  categoriaId: 'cat-panes',
  impuesto: '16',
  costo: '',
  margen: '30',
  precio: '11.60',
  stock: '10',
  unidad: 'un',
  sinStock: false,
  perecedero: false,
  caja: { activa: false, unidades: '12' },
  paquete: { activo: false, nombre: '', precio: '' },
  presentaciones: [],
  ...extra,
});

test('the new-product form: first failing check, or the input sent', () => {
  const rechazos = [
    [{ nombre: '   ' }, 'nombre', MENSAJES_ALTA.nombre],
    [{ precio: '0' }, 'precio', MENSAJES_ALTA.precio],
    [{ precio: '100000' }, 'precio', MENSAJES_ALTA.precio],
    [{ stock: '2.5' }, 'stock', MENSAJES_ALTA.stockEntero],
    [{ stock: '2,5' }, 'stock', MENSAJES_ALTA.stockEntero],
    [{ stock: '100000', unidad: 'kg' }, 'stock', MENSAJES_ALTA.stock],
    [{ stock: '' }, 'stock', MENSAJES_ALTA.stock],
    [{ stock: '  ' }, 'stock', MENSAJES_ALTA.stock],
    [{ paquete: { activo: true, nombre: 'Bulto', precio: '0' } }, 'paquetePrecio', MENSAJES_ALTA.paquete],
    [{ paquete: { activo: true, nombre: ' ', precio: '5' } }, 'paqueteNombre', MENSAJES_ALTA.paquete],
  ];
  for (const [extra, campo, error] of rechazos) {
    assert.deepEqual(entradaNuevoProducto(formulario(extra)), { error, campo }, JSON.stringify(extra));
  }
  assert.equal(
    MENSAJES_ALTA.stockEntero,
    'Los productos vendidos por Unidad (un.) deben tener un stock entero exacto (ej: 10). Para registrar fracciones o decimales, seleccione Tipo de Medida "Por Peso (kg)" o "Por Volumen (ml)".',
  );

  // No cost: the cost the price holds at the margin and tax.
  const { input } = entradaNuevoProducto(formulario());
  assert.deepEqual(input, {
    nombre: 'Pan Dulce',
    precioBrutoUsd: '7.69',
    margenPct: '30',
    precioUsd: '11.60',
    impuestoPct: '16',
    stockInicial: '10',
    categoriaId: 'cat-panes',
    sinStock: false,
    pesable: false,
    perecedero: false,
    unidad: 'un',
    esCaja: false,
    unidadesPorCaja: undefined,
    precioPaqueteUsd: undefined,
    nombrePaquete: undefined,
    presentaciones: undefined,
  });

  const otros = [
    // extra, what the input holds
    [{ stock: '2,5', unidad: 'kg' }, { stockInicial: '2.5', pesable: true, unidad: 'kg' }],
    [{ unidad: 'ml' }, { pesable: true }],
    [{ sinStock: true, stock: '2.5' }, { stockInicial: '0', sinStock: true }],
    [{ margen: '', costo: '' }, { margenPct: '30', precioBrutoUsd: '7.69' }],
    [{ costo: '5', precio: '1.234,5' }, { precioBrutoUsd: '5.00', precioUsd: '1234.50' }],
    [{ caja: { activa: true, unidades: '1' } }, { esCaja: true, unidadesPorCaja: 2 }],
    [{ caja: { activa: true, unidades: '' } }, { esCaja: true, unidadesPorCaja: 12 }],
    [{ paquete: { activo: true, nombre: ' Bulto x20 ', precio: '28' } }, { nombrePaquete: 'Bulto x20', precioPaqueteUsd: '28.00' }],
    [
      {
        presentaciones: [
          { nombre: ' Six-pack ', precio: '5,5', unidades: '6' },
          { nombre: '', precio: '5', unidades: '6' },
          { nombre: 'Gratis', precio: '0', unidades: '6' },
          { nombre: 'Cero', precio: '5', unidades: '0' },
        ],
      },
      { presentaciones: [{ nombre: 'Six-pack', precioUsd: '5.50', unidades: 6 }] },
    ],
  ];
  for (const [extra, parte] of otros) {
    const r = entradaNuevoProducto(formulario(extra));
    assert.ok(r.input, JSON.stringify(extra));
    for (const [k, v] of Object.entries(parte)) assert.deepEqual(r.input[k], v, `${JSON.stringify(extra)} ${k}`);
  }
});

test('the edit window keeps what it does not show and chooses the product own values', () => {
  const producto = {
    sku: 'LIC-002',
    nombre: 'Cerveza',
    precioUsd: '1.00',
    impuestoPct: '16.00',
    stock: '240',
    capacidades: 3,
    precioBrutoUsd: '0.65',
    margenPct: '35.00',
    unidad: 'un',
    esCaja: true,
    unidadesPorCaja: 24,
  };
  const campos = { nombre: ' Cerveza Pilsen ', categoriaId: 'cat-bebidas', impuesto: '16', costo: '', margen: '', precio: '1,1', perecedero: true, presentaciones: [] };
  const { input } = entradaEdicion(producto, campos);
  assert.deepEqual(input, {
    sku: 'LIC-002',
    nombre: 'Cerveza Pilsen',
    precioUsd: '1.10',
    impuestoPct: '16',
    precioBrutoUsd: '0.65',
    margenPct: '35.00',
    categoriaId: 'cat-bebidas',
    sinStock: false,
    unidad: 'un',
    esCaja: true,
    unidadesPorCaja: 24,
    precioPaqueteUsd: undefined,
    nombrePaquete: undefined,
    perecedero: true,
    presentaciones: [],
  });
  assert.deepEqual(entradaEdicion(producto, { ...campos, nombre: ' ' }), { error: 'El nombre del producto es obligatorio.' });
  // The box and package fields, when the window shows them.
  const conPaquete = { ...producto, nombrePaquete: 'Caja', precioPaqueteUsd: '20.00' };
  const cajas = [
    // caja, paquete, esperado (the input's three fields, or the error)
    [{ unidades: '12' }, { nombre: ' Caja x12 ', precio: '11,5' }, { unidadesPorCaja: 12, nombrePaquete: 'Caja x12', precioPaqueteUsd: '11.50' }],
    [{ unidades: '' }, undefined, { error: MENSAJES_EDICION.unidadesCaja }],
    [{ unidades: '1' }, undefined, { error: MENSAJES_EDICION.unidadesCaja }],
    [{ unidades: '1001' }, undefined, { error: MENSAJES_EDICION.unidadesCaja }],
    [undefined, { nombre: 'Caja', precio: '' }, { error: MENSAJES_ALTA.paquete }],
    [undefined, { nombre: ' ', precio: '3' }, { error: MENSAJES_ALTA.paquete }],
    [undefined, undefined, { unidadesPorCaja: 24, nombrePaquete: 'Caja', precioPaqueteUsd: '20.00' }],
  ];
  for (const [caja, paquete, esperado] of cajas) {
    const r = entradaEdicion(conPaquete, { ...campos, caja, paquete });
    const visto = r.error ? { error: r.error } : { unidadesPorCaja: r.input.unidadesPorCaja, nombrePaquete: r.input.nombrePaquete, precioPaqueteUsd: r.input.precioPaqueteUsd };
    assert.deepEqual(visto, esperado, JSON.stringify([caja, paquete]));
  }
  assert.deepEqual(entradaEdicion(producto, { ...campos, precio: '0' }), { error: 'El precio neto debe ser un número mayor a cero.' });

  const tasas = [{ valor: '0' }, { valor: '16' }, { valor: '8' }];
  assert.equal(opcionPropia(tasas, '16.00', { numerico: true }).valor, '16');
  assert.equal(opcionPropia(tasas, '8,0', { numerico: true }).valor, '8');
  assert.equal(opcionPropia(tasas, '12', { numerico: true }), null);
  assert.equal(opcionPropia([{ valor: 'cat-a' }], 'cat-b'), null);
});

test('a batch lasts to the last second of its day at Caracas time', () => {
  // 2026-03-20 23:59:59 at UTC−4 is 2026-03-21 03:59:59 UTC.
  assert.equal(caduceDeFecha('2026-03-20'), Date.UTC(2026, 2, 21, 3, 59, 59) / 1000);
  assert.equal(caduceDeFecha(''), null);
  assert.equal(caduceDeFecha('20/03/2026'), null);
});

test('a stock movement takes the quantity as typed or refuses it, never cutting or dropping a sign', () => {
  const casos = [
    ['5', '5'],
    ['2,5', '2.5'],
    [' 9999 ', '9999'],
    ['-5', MENSAJES_STOCK.positiva],
    ['0', MENSAJES_STOCK.positiva],
    ['999999', MENSAJES_STOCK.maxima],
    ['9999,01', MENSAJES_STOCK.maxima],
    ['', MENSAJES_STOCK.vacia],
    ['5kg', MENSAJES_STOCK.invalida],
    ['1,2,3', MENSAJES_STOCK.invalida],
  ];
  for (const [texto, esperado] of casos) {
    const r = cantidadMovimiento(texto);
    assert.equal(r.error ?? r.cantidad.aTexto(), esperado, texto);
  }
});
