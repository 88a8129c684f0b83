// The owner panel of a shop built by hand, against the program's own back
// end: known costs, prices and sales, a part payment on an open tab and one
// on a debt, and every figure of the panel worked out beforehand from its
// rule. Over the real back end only (a store of its own for this file).
//
// The shop, at 40 Bs per dollar:
//   Jugo   $10.00, cost $6.00, 4 in stock, category Bebidas
//   Pan    $5.00, no cost (65 % of its price where a cost is assumed), 10 in stock
//   Queso  $8.00 a kg, cost $5.00, 3.5 kg in stock
//   sale 1: 2 Jugo ($20); sale 2: 3 Pan and 0.5 kg of Queso ($19);
//   an open tab with 1 Jugo and a part payment of $4 in cash dollars;
//   a debt of Luis with 2 Pan ($10) and a part payment of Bs 120 ($3).
// The 24 hours: sales $46, Bs 1,840 (the part payments are money, not
// tickets), 2 tickets, $23 a ticket. Sales cost: 46 × (6 + 3.25 + 5) ÷
// (10 + 5 + 8) = 28.50; gross 17.50 (38.0 % of the sales); net 17.50 −
// 46 × 0.12 = 11.98, Bs 479.20. Catalogue margins: (23 − 11) ÷ 23 → 52 %,
// net 40 %. Best sellers by quantity: Pan 3 ($15, 32.6 % of the sales), Jugo
// 2 ($20), Queso 0.5 ($4). Stock: Jugo 1, Pan 5, Queso 3.0, all critical;
// value at price $59. Two open accounts, one a debt with $7 still owed.
// Categories: General (Pan, Queso) 5 units and 3 kg, $31.25 at cost, $49 at price;
// Bebidas 1 unit, $6 and $10; capital $37.25.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, TAMANOS, abrirPagina, capturar, esperarQue, lanzarNavegador } from './arnes.js';
import { abrirPantalla, capturarCompleta, invocarEnPagina, sinDesbordes } from './ayudas_pantallas.js';
import { asegurarTurno } from './caja_apoyo.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

async function fijarTasa(pg, valor) {
  await invocarEnPagina(pg, 'fijar_tasa_manual', { tasa: String(valor) });
  await pg.evaluate((v) => window.dispatchEvent(new CustomEvent('tasa_actualizada', { detail: v })), Number(valor));
  await esperarQue(async () => Number(await pg.evaluate(() => document.body.dataset.tasaTrabajo)) === Number(valor), { mensaje: 'working rate' });
}

const producto = (pg, input) =>
  invocarEnPagina(pg, 'crear_producto', { input: { impuestoPct: '0', pesable: false, perecedero: false, unidad: 'un', ...input } });

let montada = false;
async function montarTienda(pg) {
  await asegurarTurno(pg);
  await fijarTasa(pg, '40');
  if (montada) return;
  montada = true;
  const categorias = await invocarEnPagina(pg, 'crear_categoria', { nombre: 'Bebidas' });
  const bebidas = categorias.find((c) => c.nombre === 'Bebidas').id;
  await producto(pg, { sku: 'JUGO', nombre: 'Jugo', precioUsd: '10.00', precioBrutoUsd: '6.00', stockInicial: '4', categoriaId: bebidas });
  await producto(pg, { sku: 'PAN', nombre: 'Pan', precioUsd: '5.00', stockInicial: '10' });
  await producto(pg, { sku: 'QUESO', nombre: 'Queso', precioUsd: '8.00', precioBrutoUsd: '5.00', stockInicial: '3.5', pesable: true, unidad: 'kg' });
  const vender = (items) => invocarEnPagina(pg, 'registrar_venta', { items, montoRecibidoBs: '0', tasaCobro: '40' });
  await vender([{ sku: 'JUGO', cantidad: '2' }]);
  await vender([{ sku: 'PAN', cantidad: '3' }, { sku: 'QUESO', cantidad: '0.5' }]);
  const cuenta = await invocarEnPagina(pg, 'abrir_cuenta', { etiqueta: 'Mesa 1' });
  await invocarEnPagina(pg, 'agregar_consumo', { ventaId: cuenta.ventaId, sku: 'JUGO', cantidad: '1' });
  await invocarEnPagina(pg, 'abonar_cuenta', {
    ventaId: cuenta.ventaId,
    montoUsd: 4,
    pagos: [{ metodo: 'DOL.CASH', moneda: 'USD', montoUsd: '4.00', montoBs: '160.00', tasaCambio: '40.00' }],
  });
  const deuda = await invocarEnPagina(pg, 'abrir_cuenta', { etiqueta: 'Luis', tipo: 'deuda' });
  await invocarEnPagina(pg, 'agregar_consumo', { ventaId: deuda.ventaId, sku: 'PAN', cantidad: '2' });
  await invocarEnPagina(pg, 'abonar_cuenta', {
    ventaId: deuda.ventaId,
    montoUsd: 3,
    pagos: [{ metodo: 'BIOPAGO', moneda: 'BS', montoUsd: '3.00', montoBs: '120.00' }],
  });
}

async function conPanel(cuerpo, opciones = {}) {
  const p = await abrirPagina(navegador, opciones);
  try {
    await p.pagina.locator('#nav-actions-desktop [data-pantalla="caja"]').waitFor();
    await montarTienda(p.pagina);
    await abrirPantalla(p.pagina, 'panel');
    await p.pagina.locator('[data-grafico="leyenda"]').waitFor();
    await cuerpo(p.pagina);
    assert.deepEqual(p.errores, []);
  } finally {
    await p.cerrar();
  }
}

const texto = (pg, selector) => pg.locator(selector).first().textContent();
const kpi = async (pg, nombre) => [await texto(pg, `[data-kpi="${nombre}"] [data-kpi-valor]`), await texto(pg, `[data-kpi="${nombre}"] [data-kpi-secundario]`)];
const indicador = (pg, nombre) => texto(pg, `[data-indicador="${nombre}"] [data-indicador-valor]`);
const filas = (pg, selector) => pg.locator(selector).evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim()).join(' | ')));

describe('the panel of a shop worked out by hand', { skip: !PUENTE_EXTERNO }, () => {
  test('every figure is the one its rule gives', () =>
    conPanel(async (pg) => {
      assert.deepEqual(await kpi(pg, 'ventas'), ['$ 46,00', 'Bs. 1.840,00']);
      assert.deepEqual(await kpi(pg, 'bruta'), ['$ 17,50', 'Margen bruto comercial: 52,0%']);
      assert.deepEqual(await kpi(pg, 'neta'), ['$ 11,98', 'Bs. 479,20']);
      assert.deepEqual(await kpi(pg, 'inventario'), ['$ 59,00', 'Bs. 2.360,00']);

      assert.equal(await indicador(pg, 'tickets'), '2');
      assert.equal(await indicador(pg, 'promedio'), '$ 23,00');
      assert.equal(await indicador(pg, 'margen'), '38,0% bruto');
      assert.equal(await indicador(pg, 'demanda'), '32,6% ingresos');
      assert.equal(await indicador(pg, 'cuentas'), '2');
      assert.equal(await indicador(pg, 'deudas'), '1');
      assert.equal(await texto(pg, '[data-indicador="calle"]'), '$ 7,00 · Bs. 280,00');
      assert.equal(await indicador(pg, 'criticos'), '3 artículos');

      assert.deepEqual(await filas(pg, '[data-grafico="leyenda"] tbody tr'), ['Pan | 3 un. | 54,5%', 'Jugo | 2 un. | 36,4%', 'Queso | 0,5 un. | 9,1%']);
      assert.equal(await texto(pg, '[data-grafico="total"]'), 'Total: 6 un.');
      await pg.click('[data-criterio="ingreso"]');
      assert.deepEqual(await filas(pg, '[data-grafico="leyenda"] tbody tr'), ['Pan | $ 15,00 | 38,5%', 'Jugo | $ 20,00 | 51,3%', 'Queso | $ 4,00 | 10,3%']);
      assert.equal(await texto(pg, '[data-grafico="total"]'), 'Total: $ 39,00');

      assert.equal(await texto(pg, '[data-categorias="cuenta"]'), '2 categorías auditadas');
      assert.equal(await texto(pg, '[data-categorias="capital"]'), 'Capital en Bruto: $ 37,25');
      assert.deepEqual(await filas(pg, '[data-categorias="tabla"] tbody tr'), [
        'General | 2 art. | 5 un. + 3 kg | $ 31,25 | Bs. 1.250,00 | $ 49,00 | $ 17,75 (36,2%) | 83,8%',
        'Bebidas | 1 art. | 1 un. | $ 6,00 | Bs. 240,00 | $ 10,00 | $ 4,00 (40,0%) | 16,1%',
      ]);
      assert.deepEqual(await filas(pg, '[data-categorias="total"]'), [
        'TOTAL CONSOLIDADO | 3 prods. | 6 un. + 3 kg | $ 37,25 | Bs. 1.490,00 | $ 59,00 | $ 21,75 (36,9%) | 100,0%',
      ]);

      // The open shift holds the same money: the sales and the part payments.
      assert.deepEqual(await pg.locator('[data-jornada="total"] p').allTextContents(), [
        'Total Facturado en Turno',
        '$ 46,00 USD (Bs. 1.840,00)',
        '2 tickets emitidos · 0 reposiciones',
      ]);
      // The history lists every record of money: two sales, two part payments.
      assert.equal(await texto(pg, '[data-trx="insignia"]'), '4 transacciones registradas');
    }));

  test('the 24-hour range recomputes from the sales list at the catalogue margins', () =>
    conPanel(async (pg) => {
      await pg.click('[data-rango="24H"]');
      await esperarQue(async () => (await kpi(pg, 'bruta'))[0] === '$ 23,92', { mensaje: 'the range figures' });
      assert.deepEqual(await kpi(pg, 'ventas'), ['$ 46,00', 'Bs. 1.840,00']);
      assert.deepEqual(await kpi(pg, 'neta'), ['$ 18,40', 'Bs. 736,00']);
      assert.equal(await indicador(pg, 'tickets'), '2');
      assert.equal(await indicador(pg, 'promedio'), '$ 23,00');
      assert.equal(await indicador(pg, 'margen'), '52,0% bruto');
      assert.equal(await indicador(pg, 'demanda'), '43,5% ingresos');
      await pg.click('[data-criterio="ingreso"]');
      assert.deepEqual(await filas(pg, '[data-grafico="leyenda"] tbody tr'), ['Jugo | $ 20,00 | 51,3%', 'Pan | $ 15,00 | 38,5%', 'Queso | $ 4,00 | 10,3%']);
    }));

  test('the backups name the folder the back end writes them to, their times on a 24-hour clock', () =>
    conPanel(async (pg) => {
      const carpeta = await invocarEnPagina(pg, 'get_backup_dir');
      assert.match(carpeta, /\/Respaldos$/);
      assert.equal(await texto(pg, '[data-respaldos="carpeta"]'), `${carpeta}/`);
      assert.equal(await texto(pg, '[data-respaldos="ruta"]'), `${carpeta}/velmi_FECHA.backup`);
      await pg.click('[data-respaldos="crear"]');
      await pg.locator('[data-toast="success"]').waitFor();
      const [copia] = (await invocarEnPagina(pg, 'listar_respaldos')).filter((r) => r.archivoNombre.includes('manual'));
      const [, a, m, d, h, min] = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})/.exec(copia.fecha);
      const fila = pg.locator(`[data-respaldo="${copia.archivoNombre}"] [data-respaldo-fecha]`);
      assert.equal(await fila.textContent(), `${d}/${m}/${a} · ${h}:${min}`);
    }));

  for (const [nombre, tamano] of Object.entries(TAMANOS)) {
    test(`the panel of the worked shop at ${nombre} size`, () =>
      conPanel(async (pg) => {
        await sinDesbordes(pg, 'panel');
        await capturar(pg, 'panel-cifras');
        await capturarCompleta(pg, 'panel-cifras');
      }, { tamano }));
  }
});
