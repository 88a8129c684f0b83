// One ticket, one rate, over the program's own back end: a tab's lines, its
// part payments and its settlement are priced and booked at the rate the till
// locks for a ticket (the working rate rounded to cents), and the till's shift
// history credits a settlement to the cashiers it credits the shift's other
// sales to.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, esperarQue, lanzarNavegador } from './arnes.js';
import { abrirPantalla, invocarEnPagina } from './ayudas_pantallas.js';
import { nombreUnico } from './inventario_apoyo.js';
import { asegurarTurno, crearProducto, prepararCaja, skuUnico } from './caja_apoyo.js';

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

async function conTienda(cuerpo) {
  const p = await abrirPagina(navegador, {});
  try {
    await p.pagina.locator('#nav-actions-desktop [data-pantalla="caja"]').waitFor();
    await asegurarTurno(p.pagina);
    await cuerpo(p.pagina);
    assert.deepEqual(p.errores, []);
  } finally {
    await p.cerrar();
  }
}

/** An open tab of `cantidad` units of a new product at `precio`. */
async function abrirCuenta(pg, precio, cantidad) {
  const sku = await crearProducto(pg, { sku: skuUnico('TAS'), nombre: nombreUnico('Plato'), precioUsd: precio, stock: '50' });
  const c = await invocarEnPagina(pg, 'abrir_cuenta', { etiqueta: nombreUnico('Mesa') });
  await invocarEnPagina(pg, 'agregar_consumo', { ventaId: c.ventaId, sku, cantidad: String(cantidad) });
  return { sku, ventaId: c.ventaId };
}

describe('one rate for one ticket over the real back end', { skip: !PUENTE_EXTERNO }, () => {
  // First in the file: its shift holds only its own tickets.
  test('a settlement is credited to the cashiers of the shift, as its sales are', () =>
    conTienda(async (pg) => {
      await fijarTasa(pg, '36.50');
      const turno = await invocarEnPagina(pg, 'asignar_operadores_turno', { operadores: ['Cajero Prueba', 'Luis Relevo'] });
      assert.deepEqual(turno.operadoresActivos, ['Cajero Prueba', 'Luis Relevo']);
      const { sku, ventaId } = await abrirCuenta(pg, '1.00', 1);
      await invocarEnPagina(pg, 'registrar_venta', { items: [{ sku, cantidad: '1' }], montoRecibidoBs: '36.50', tasaCobro: '36.50' });
      await invocarEnPagina(pg, 'cerrar_cuenta', { ventaId, montoRecibidoBs: '36.50', tasaCobro: '36.5000' });

      await abrirPantalla(pg, 'caja');
      await prepararCaja(pg);
      await pg.click('[data-caja="historial"]');
      const cajeros = pg.locator('[data-ventana="historial-turno"] [data-turno="cajeros"] span.font-semibold');
      await cajeros.first().waitFor();
      assert.deepEqual(await cajeros.allTextContents(), ['Cajero Prueba, Luis Relevo (2 t.)']);
    }));

  test('at a working rate of 36.555 a tab is priced, paid in part and settled at 36.56, the till\'s rate', () =>
    conTienda(async (pg) => {
      await fijarTasa(pg, '36.555');
      const { ventaId } = await abrirCuenta(pg, '1.00', 2);
      await abrirPantalla(pg, 'cuentas');
      await pg.fill('[data-cuentas="buscar"]', ventaId);
      await pg.click(`[data-cuenta-fila="${ventaId}"]`);
      await pg.locator(`[data-cuentas="detalle"][data-cuenta="${ventaId}"]`).waitFor();
      // $2.00 at 36.56, not at 36.555 (Bs 73.11).
      assert.ok((await pg.textContent('[data-detalle="saldo"]')).includes('Bs. 73,12'));

      // A dollar paid at the window's base rate credits one dollar.
      await pg.click('[data-detalle="abonar"]');
      const abono = pg.locator('[data-ventana="abono"]');
      await abono.waitFor();
      await abono.locator('[data-abono="metodo"]').selectOption('USD|DOL.CASH');
      await abono.locator('[data-abono="monto"]').fill('1');
      assert.equal(await abono.locator('[data-abono="tasa"]').inputValue(), '36.56');
      await abono.locator('[data-abono="aplicar"]').click();
      await abono.waitFor({ state: 'detached' });
      const [cuenta] = (await invocarEnPagina(pg, 'listar_cuentas')).filter((c) => c.ventaId === ventaId);
      assert.equal(Number(cuenta.abonosUsd), 1);

      // The settlement charges the dollar still due at the same rate.
      await pg.click('[data-detalle="liquidar"]');
      const cobro = pg.locator('[data-ventana="cobro"]');
      await cobro.waitFor();
      assert.ok((await cobro.locator('[data-pago="total"]').textContent()).includes('Bs. 36,56'));
      await cobro.locator('[data-balance="exacto"]').waitFor();
      await cobro.locator('[data-pago="confirmar"]').click();
      await cobro.waitFor({ state: 'detached' });
      const liquidada = (await invocarEnPagina(pg, 'listar_ventas')).find((t) => t.ventaId === ventaId);
      assert.equal(Number(liquidada.totalUsd), 1);
      assert.equal(Number(liquidada.totalBs), 36.56);
      assert.equal(Number(liquidada.tasaDelDia), 36.56);
    }));
});
