// The till's money against the program's own back end: the cart, the payment
// window and the ticket read one figure for every amount (the exact one,
// rounded to the cent where shown), and an amount received that no cashier
// means is refused or asked about before it is charged. Over the real back
// end only: the figures are the back end's.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, TAMANOS, abrirPagina, capturar, esperarQue, lanzarNavegador } from './arnes.js';
import { invocarEnPagina } from './ayudas_pantallas.js';
import { nombreUnico } from './inventario_apoyo.js';
import { abrirCobro, asegurarTurno, crearProducto, linea, prepararCaja, skuUnico, textoDe, tocar, ventasDe } from './caja_apoyo.js';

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

async function conCaja(cuerpo, opciones = {}) {
  const p = await abrirPagina(navegador, opciones);
  try {
    await prepararCaja(p.pagina);
    await asegurarTurno(p.pagina);
    await cuerpo(p.pagina);
    assert.deepEqual(p.errores, []);
  } finally {
    await p.cerrar();
  }
}

/** A soda at $1.60, a box of 12 at $10.00 and cheese at $6.50 a kilogram. */
async function productos(pg) {
  const soda = await crearProducto(pg, { sku: skuUnico('SODA'), nombre: nombreUnico('Soda'), precioUsd: '1.60', stock: '50' });
  const caja = await crearProducto(pg, {
    sku: skuUnico('AGUA'),
    nombre: nombreUnico('Agua'),
    precioUsd: '1.00',
    stock: '48',
    presentaciones: [{ nombre: 'Caja x12', precioUsd: '10.00', unidades: 12 }],
  });
  const queso = await crearProducto(pg, { sku: skuUnico('QUESO'), nombre: nombreUnico('Queso'), precioUsd: '6.50', stock: '10', pesable: true });
  await prepararCaja(pg);
  return { soda, caja, queso };
}

describe('the till pays the back end figures', { skip: !PUENTE_EXTERNO }, () => {
  test('a soda, a box of 12 and 0.750 kg of cheese at 236.46: lines, totals, window and ticket agree to the cent', () =>
    conCaja(async (pg) => {
      await fijarTasa(pg, '236.46');
      const { soda, caja, queso } = await productos(pg);
      await tocar(pg, soda);
      await tocar(pg, caja, 'Caja x12');
      for (let i = 0; i < 3; i++) await tocar(pg, queso);

      // Each line as the back end prices it: quantity × price × the ticket's rate.
      const precio = (sku, modo) => linea(pg, sku, modo).locator('[data-linea-precio]').textContent();
      assert.equal(await precio(soda), '$1,60 · Bs. 378,34');
      assert.equal(await precio(caja, 'Caja x12'), '$10,00 · Bs. 2.364,60');
      assert.equal(await precio(queso), '$6,50 · Bs. 1.152,74');
      assert.equal(await textoDe(pg, '[data-caja="total-usd"]'), '$ 16,48');
      assert.equal(await textoDe(pg, '[data-caja="total-bs"]'), 'Bs. 3.895,68');

      const v = await abrirCobro(pg);
      assert.ok((await v.locator('[data-pago="total"]').textContent()).includes('Bs. 3.895,68'));
      assert.equal(await v.locator('[data-pago-monto]').first().inputValue(), '3895.68');
      await v.locator('[data-balance="exacto"]').waitFor();
      await capturar(pg, 'caja-pesado');
      await v.locator('[data-pago="confirmar"]').click();
      const exito = pg.locator('[data-ventana="exito"]');
      await exito.waitFor();
      assert.ok(!(await exito.textContent()).includes('Vuelto'), 'no change that rounding alone made');

      const [venta] = await ventasDe(pg, queso);
      assert.equal(Number(venta.totalUsd).toFixed(3), '16.475');
      assert.equal(Number(venta.totalBs).toFixed(4), '3895.6785');
      assert.equal(venta.estadoVuelto, 'SIN_VUELTO');
      const bs = Object.fromEntries(venta.lineas.map((l) => [l.sku, Number(l.subtotalBs).toFixed(2)]));
      assert.deepEqual(bs, { [soda]: '378.34', [caja]: '2364.60', [queso]: '1152.74' });
      await exito.locator('[data-exito="listo"]').click();
    }));

  test('a negative amount is refused at once with the back end text; one ten times the total is asked about, showing the change', () =>
    conCaja(async (pg) => {
      await fijarTasa(pg, '40');
      const { soda } = await productos(pg);
      await tocar(pg, soda);
      const v = await abrirCobro(pg);
      const monto = v.locator('[data-pago-monto]').first();
      await monto.fill('-5');
      await esperarQue(async () => (await v.locator('[data-pago="error"]').textContent()) === 'El monto recibido no puede ser negativo.', { mensaje: 'the negative amount refused' });
      assert.equal(await v.locator('[data-pago="confirmar"]').isDisabled(), true);

      await monto.fill('99999999999');
      assert.equal(await v.locator('[data-pago="error"]').textContent(), '');
      await v.locator('[data-pago="confirmar"]').click();
      const pregunta = pg.locator('[data-dialogo]', { hasText: 'MONTO RECIBIDO ELEVADO' });
      await pregunta.waitFor();
      assert.match(
        await pregunta.textContent(),
        /El monto recibido \(Bs\. 99\.999\.999\.999,00\) es más de 10 veces el total \(Bs\. 64,00\): el vuelto sería de Bs\. 99\.999\.999\.935,00\./,
      );
      await pregunta.locator('button:text("CANCELAR")').click();
      await pregunta.waitFor({ state: 'detached' });
      assert.deepEqual(await ventasDe(pg, soda), [], 'nothing charged');
      assert.equal(await v.isVisible(), true);

      // Ten times the total, exactly, is an ordinary amount.
      await monto.fill('640');
      await v.locator('[data-pago="confirmar"]').click();
      await pg.locator('[data-ventana="exito"]').waitFor();
      assert.equal(await pg.locator('[data-dialogo]').count(), 0);
      const [venta] = await ventasDe(pg, soda);
      assert.equal(Number(venta.vueltoBs), 576);
    }));

  for (const [nombre, tamano] of Object.entries(TAMANOS)) {
    test(`the payment window of a weighed line at ${nombre} size`, () =>
      conCaja(async (pg) => {
        await fijarTasa(pg, '236.46');
        const { queso } = await productos(pg);
        for (let i = 0; i < 3; i++) await tocar(pg, queso);
        await capturar(pg, 'caja-linea-pesada');
        const v = await abrirCobro(pg);
        await v.locator('[data-pago-monto]').first().fill('-1');
        await capturar(pg, 'cobro-monto-negativo');
      }, { tamano }));
  }
});
