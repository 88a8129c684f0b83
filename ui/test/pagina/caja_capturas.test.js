// Screenshots of the till with a ticket in progress, the payment window with
// a mixed payment and change, the ticket of a charge and the shift history,
// at the window's normal and minimum sizes, each checked for anything past
// the right edge.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { TAMANOS, abrirPagina, capturar, lanzarNavegador } from './arnes.js';
import { opcionesCortadas, sinDesbordes } from './ayudas_pantallas.js';
import { nombreUnico } from './inventario_apoyo.js';
import { abrirCobro, asegurarTurno, crearProducto, prepararCaja, skuUnico, tocar } from './caja_apoyo.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

for (const [nombre, tamano] of Object.entries(TAMANOS)) {
  test(`till and payment window at ${nombre} size (${tamano.width}×${tamano.height})`, async () => {
    const p = await abrirPagina(navegador, { tamano });
    const pg = p.pagina;
    try {
      await prepararCaja(pg);
      await asegurarTurno(pg);
      const pesado = await crearProducto(pg, { sku: skuUnico('CAP'), nombre: nombreUnico('Queso llanero'), precioUsd: '6.50', stock: '12.5', pesable: true });
      const caja = await crearProducto(pg, {
        sku: skuUnico('CAP'),
        nombre: nombreUnico('Refresco 2 L'),
        precioUsd: '2.10',
        stock: '40',
        presentaciones: [{ nombre: 'Caja x6', precioUsd: '11.50', unidades: 6 }],
      });
      await prepararCaja(pg);
      await tocar(pg, pesado);
      await tocar(pg, pesado);
      await tocar(pg, caja);
      await tocar(pg, caja, 'Caja x6');
      await pg.locator('[data-caja="buscar"]').fill('');
      await pg.evaluate(() => document.fonts.ready);
      await sinDesbordes(pg, 'caja');
      await capturar(pg, 'caja');

      const v = await abrirCobro(pg);
      await v.locator('[data-pago="mixto"]').click();
      const segundo = v.locator('[data-pago-tarjeta]').nth(1);
      const id = await segundo.getAttribute('data-pago-tarjeta');
      const usd = await v.locator(`[data-pago-metodo="${id}"] option[value^="USD|"]`).first().getAttribute('value');
      await v.locator(`[data-pago-metodo="${id}"]`).selectOption(usd);
      await v.locator(`[data-pago-tarjeta="${id}"][data-moneda="USD"] [data-pago-monto]`).fill('20');
      await v.locator('[data-balance="vuelto"]').waitFor();
      await sinDesbordes(pg, 'cobro');
      // "BINAN.USDT ($ - Tasa Dinámica)" and every other method is read whole.
      assert.deepEqual(await opcionesCortadas(pg, '[data-ventana="cobro"] select'), []);
      await capturar(pg, 'caja-cobro');
      await v.locator('[data-vuelto="RETENIDO"]').click();
      await capturar(pg, 'caja-cobro-retenido');

      await v.locator('[data-pago="confirmar"]').click();
      await pg.locator('[data-ventana="exito"]').waitFor();
      await sinDesbordes(pg, 'exito');
      await capturar(pg, 'caja-exito');
      await pg.click('[data-exito="listo"]');

      await pg.click('[data-caja="historial"]');
      await pg.locator('[data-ventana="historial-turno"] [data-turno-ticket]').first().waitFor();
      await pg.locator('[data-ventana="historial-turno"] [data-turno-ticket] button').first().click();
      await sinDesbordes(pg, 'historial');
      await capturar(pg, 'caja-historial');
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });
}
