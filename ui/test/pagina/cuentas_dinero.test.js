// The money of the accounts screen against the program's own back end: a part
// payment is money of its shift in the method it was paid with, the
// correction of the sum paid is exact decimal money, and a settlement pays
// the back end's own figure, so no change comes of rounding alone. Over the
// real back end only: the figures are the back end's.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, TAMANOS, abrirPagina, capturar, esperarQue, lanzarNavegador } from './arnes.js';
import { abrirPantalla, invocarEnPagina } from './ayudas_pantallas.js';
import { nombreUnico } from './inventario_apoyo.js';
import { asegurarTurno, crearProducto, skuUnico } from './caja_apoyo.js';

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

/** An account of `cantidad` units at `precio`, selected on the accounts screen. */
async function cuenta(pg, precio, cantidad = 1) {
  const sku = await crearProducto(pg, { sku: skuUnico('CTA'), nombre: nombreUnico('Plato'), precioUsd: precio, stock: '50' });
  const c = await invocarEnPagina(pg, 'abrir_cuenta', { etiqueta: nombreUnico('Mesa') });
  await invocarEnPagina(pg, 'agregar_consumo', { ventaId: c.ventaId, sku, cantidad: String(cantidad) });
  await abrirPantalla(pg, 'cuentas');
  await pg.fill('[data-cuentas="buscar"]', c.ventaId);
  await pg.click(`[data-cuenta-fila="${c.ventaId}"]`);
  await pg.locator(`[data-cuentas="detalle"][data-cuenta="${c.ventaId}"]`).waitFor();
  return c.ventaId;
}

async function conTienda(cuerpo, opciones = {}) {
  const p = await abrirPagina(navegador, opciones);
  try {
    await p.pagina.locator('#nav-actions-desktop [data-pantalla="caja"]').waitFor();
    await asegurarTurno(p.pagina);
    await cuerpo(p.pagina);
    assert.deepEqual(p.errores, []);
  } finally {
    await p.cerrar();
  }
}

const abonosDe = async (pg, etiqueta) =>
  (await invocarEnPagina(pg, 'listar_ventas')).filter((t) => t.canal === 'ABONO A CUENTA' && t.etiqueta === `Abono a ${etiqueta}`);

describe('account money over the real back end', { skip: !PUENTE_EXTERNO }, () => {
  test('$20 in dollars at a rate 10 % above the working one credits $22 and is the shift money of its method', () =>
    conTienda(async (pg) => {
      await fijarTasa(pg, '40');
      const ventaId = await cuenta(pg, '30.00');
      const etiqueta = await pg.textContent('[data-detalle="etiqueta"]');
      const antes = await invocarEnPagina(pg, 'obtener_jornada_actual');

      await pg.click('[data-detalle="abonar"]');
      const v = pg.locator('[data-ventana="abono"]');
      await v.waitFor();
      await v.locator('[data-abono="metodo"]').selectOption('USD|DOL.CASH');
      await v.locator('[data-abono="monto"]').fill('20');
      await v.locator('[data-abono="tasa"]').fill('44');
      await v.locator('[data-abono="aplicar"]').click();
      await v.waitFor({ state: 'detached' });

      const [cta] = (await invocarEnPagina(pg, 'listar_cuentas')).filter((c) => c.ventaId === ventaId);
      assert.equal(Number(cta.abonosUsd), 22);
      const [parte] = await abonosDe(pg, etiqueta);
      assert.equal(Number(parte.totalUsd), 22);
      assert.equal(parte.totalBs, '880.00');
      assert.deepEqual(parte.pagos, [{ metodo: 'DOL.CASH', moneda: 'USD', montoUsd: '20.00', montoBs: '880.00', tasaCambio: '44.00', referencia: null }]);
      const despues = await invocarEnPagina(pg, 'obtener_jornada_actual');
      assert.equal(Number(despues.ventasTotalUsd) - Number(antes.ventasTotalUsd), 22);
      assert.equal(Number(despues.ventasTotalBs) - Number(antes.ventasTotalBs), 880);
      assert.equal(despues.ticketsEmitidos, antes.ticketsEmitidos, 'a part payment is no ticket');
    }));

  test('correcting the sum paid: $2.21 at 36.50 reads Bs 80.67; Bs 100 is sent as its exact dollars', () =>
    conTienda(async (pg) => {
      await fijarTasa(pg, '36.50');
      const ventaId = await cuenta(pg, '10.00');
      await pg.click('[data-detalle="editar-abono-acc"]');
      const v = pg.locator('[data-ventana="editar-abono"]');
      await v.waitFor();
      await v.locator('[data-corregir="monto"]').fill('2.21');
      assert.equal(await v.locator('[data-corregir="equivalente"]').textContent(), 'Equivalente en Bs: 80.67');

      await v.locator('[data-corregir-tab="bs"]').click();
      await v.locator('[data-corregir="monto"]').fill('100');
      assert.equal(await v.locator('[data-corregir="equivalente"]').textContent(), 'Equivalente en USD: 2.74');
      await capturar(pg, 'cuentas-corregir-abono');
      await v.locator('[data-corregir="guardar"]').click();
      const pregunta = pg.locator('[data-dialogo]', { hasText: 'MODIFICAR ABONO' });
      await pregunta.waitFor();
      await pregunta.locator('button:text("CONFIRMAR")').click();
      await v.waitFor({ state: 'detached' });
      const [cta] = (await invocarEnPagina(pg, 'listar_cuentas')).filter((c) => c.ventaId === ventaId);
      assert.equal(cta.abonosUsd, '2.7397260274');
    }));

  test('a settlement after a part payment in Bs pays the back end total: no drift, no change of rounding', () =>
    conTienda(async (pg) => {
      await fijarTasa(pg, '36.50');
      const ventaId = await cuenta(pg, '1.00');
      // Bs 10 credits $0.2739726027: $0.7260273973 is still due, Bs 26.50 at 36.50.
      await pg.click('[data-detalle="abonar"]');
      const abono = pg.locator('[data-ventana="abono"]');
      await abono.waitFor();
      await abono.locator('[data-abono="metodo"]').selectOption('BS|BIOPAGO');
      await abono.locator('[data-abono="monto"]').fill('10');
      await abono.locator('[data-abono="aplicar"]').click();
      await abono.waitFor({ state: 'detached' });

      await pg.click('[data-detalle="liquidar"]');
      const v = pg.locator('[data-ventana="cobro"]');
      await v.waitFor();
      assert.ok((await v.locator('[data-pago="total"]').textContent()).includes('Bs. 26,50'));
      assert.equal(await v.locator('[data-pago-monto]').first().inputValue(), '26.50');
      await v.locator('[data-balance="exacto"]').waitFor();
      await v.locator('[data-pago="confirmar"]').click();
      await v.waitFor({ state: 'detached' });
      const liquidada = (await invocarEnPagina(pg, 'listar_ventas')).find((t) => t.ventaId === ventaId);
      assert.equal(liquidada.estadoVuelto, 'SIN_VUELTO');
      assert.equal(liquidada.montoVueltoBs, undefined);
      assert.equal(Number(liquidada.montoRecibidoBs), 26.5);
    }));

  for (const [nombre, tamano] of Object.entries(TAMANOS)) {
    test(`the part payment and correction windows at ${nombre} size`, () =>
      conTienda(async (pg) => {
        await fijarTasa(pg, '36.50');
        await cuenta(pg, '4.70');
        await pg.click('[data-detalle="abonar"]');
        await pg.locator('[data-ventana="abono"]').waitFor();
        await capturar(pg, 'cuentas-abono');
        await pg.locator('[data-ventana="abono"] button:text("VOLVER")').click();
        await pg.click('[data-detalle="editar-abono-acc"]');
        await pg.locator('[data-ventana="editar-abono"]').waitFor();
        await pg.locator('[data-corregir-tab="bs"]').click();
        await capturar(pg, 'cuentas-corregir-abono-bs');
      }, { tamano }));
  }
});
