// Screenshots of the owner panel, the sales screen with a receipt and the
// book of voided sales, and the search with its detail, at the window's
// normal and minimum sizes, each checked for anything past the right edge.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { TAMANOS, abrirPagina, capturar, lanzarNavegador } from './arnes.js';
import { capturarCompleta, invocarEnPagina, sinDesbordes } from './ayudas_pantallas.js';
import { asegurarTurno, crearProducto, skuUnico } from './caja_apoyo.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

for (const [nombre, tamano] of Object.entries(TAMANOS)) {
  test(`panel, sales and search at ${nombre} size (${tamano.width}×${tamano.height})`, async () => {
    const p = await abrirPagina(navegador, { tamano });
    const pg = p.pagina;
    try {
      await pg.locator('#nav-actions-desktop [data-pantalla="caja"], #nav-actions-mobile [data-pantalla="caja"]').first().waitFor();
      // A fresh store (the real back end's) gets a shift and three sales to show.
      if (!(await invocarEnPagina(pg, 'listar_ventas')).length) {
        await asegurarTurno(pg);
        const sku = await crearProducto(pg, { sku: skuUnico('CAP'), nombre: 'Harina PAN 1 kg', precioUsd: '1.50', stock: '40' });
        for (let i = 1; i <= 3; i++) {
          await invocarEnPagina(pg, 'registrar_venta', { items: [{ sku, cantidad: String(i) }], montoRecibidoBs: '1000' });
        }
      }
      // A voided sale for the book, when the back end lets one be voided.
      const ventas = await invocarEnPagina(pg, 'listar_ventas');
      if (ventas.length > 1) await invocarEnPagina(pg, 'eliminar_venta', { ventaId: ventas.at(-1).ventaId }).catch(() => null);
      const ir = async (pantalla) => {
        const boton = pg.locator(`[data-pantalla="${pantalla}"]:visible`).first();
        await boton.click();
        await pg.locator(`[data-vista="${pantalla}"]`).waitFor();
      };

      await ir('panel');
      await pg.locator('[data-grafico="torta"], [data-grafico="vacio"]').first().waitFor();
      await pg.locator('[data-jornada="abrir"], [data-jornada="cerrar"]').first().waitFor();
      await pg.evaluate(() => document.fonts.ready);
      await sinDesbordes(pg, 'panel');
      await capturar(pg, 'panel');
      await capturarCompleta(pg, 'panel');

      await ir('ventas');
      const primera = pg.locator('[data-jornada-fila]').first();
      await primera.waitFor();
      await primera.locator('[data-fila-cabeza]').click();
      await primera.locator('[data-fila-detalle]').waitFor();
      await sinDesbordes(pg, 'ventas');
      await capturar(pg, 'ventas');
      await capturarCompleta(pg, 'ventas');
      const ver = pg.locator('[data-accion="ver"]').first();
      if (await ver.count()) {
        await ver.click();
        await pg.locator('[data-ventana="recibo"]').waitFor();
        await sinDesbordes(pg, 'recibo');
        await capturar(pg, 'ventas-recibo');
        await pg.locator('[data-ventana="recibo"] [data-cerrar]').click();
      }
      await pg.click('[data-ventas="anuladas"]');
      await pg.locator('[data-ventana="anuladas"]').waitFor();
      await sinDesbordes(pg, 'anulaciones');
      await capturar(pg, 'ventas-anulaciones');
      await pg.locator('[data-ventana="anuladas"] [data-cerrar]').click();

      await ir('buscador');
      await pg.click('[data-preset="mes"]');
      await pg.locator('[data-buscador="tabla"], [data-buscador="sin-resultados"]').first().waitFor();
      await sinDesbordes(pg, 'buscador');
      await capturar(pg, 'buscador');
      const detalle = pg.locator('[data-buscador="tabla"] [data-accion="ver"]').first();
      if (await detalle.count()) {
        await detalle.click();
        await pg.locator('[data-ventana="detalle"]').waitFor();
        await sinDesbordes(pg, 'detalle');
        await capturar(pg, 'buscador-detalle');
      }
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });
}
