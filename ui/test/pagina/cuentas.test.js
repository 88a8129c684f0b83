// The accounts screen over whatever back end the page talks to (the sample
// shop here, the program's back end through VELMORA_UI_BASE /
// VELMORA_UI_PUENTE=externo): a payment on account in Bs lowers what is due once
// and the settlement takes exactly the rest, a holder name with markup shows
// as text, and two quick removals take away the lines the cashier meant.
// Screenshots of the screen and its windows at both window sizes.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { TAMANOS, abrirPagina, capturar, esperarQue, lanzarNavegador } from './arnes.js';
import { abrirPantalla, invocarEnPagina, sinDesbordes } from './ayudas_pantallas.js';
import { nombreUnico } from './inventario_apoyo.js';
import { asegurarTurno, crearProducto, skuUnico, stockDe } from './caja_apoyo.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

/** Sets the working rate on the back end and on the page. */
async function fijarTasa(pg, valor) {
  await invocarEnPagina(pg, 'fijar_tasa_manual', { tasa: String(valor) });
  await pg.evaluate((v) => window.dispatchEvent(new CustomEvent('tasa_actualizada', { detail: v })), Number(valor));
  await esperarQue(async () => Number(await pg.evaluate(() => document.body.dataset.tasaTrabajo)) === Number(valor), { mensaje: 'working rate' });
}

/** An account with `n` units of a product, opened on the back end, selected on the screen. */
async function cuentaCon(pg, { etiqueta, productos }) {
  const cuenta = await invocarEnPagina(pg, 'abrir_cuenta', { etiqueta });
  for (const [sku, cantidad] of productos) await invocarEnPagina(pg, 'agregar_consumo', { ventaId: cuenta.ventaId, sku, cantidad: String(cantidad) });
  await abrirPantalla(pg, 'cuentas');
  await pg.fill('[data-cuentas="buscar"]', cuenta.ventaId);
  await pg.click(`[data-cuenta-fila="${cuenta.ventaId}"]`);
  await pg.locator(`[data-cuentas="detalle"][data-cuenta="${cuenta.ventaId}"]`).waitFor();
  return cuenta.ventaId;
}

async function conTienda(cuerpo, tamano) {
  const p = await abrirPagina(navegador, tamano ? { tamano } : {});
  try {
    await p.pagina.locator('#nav-actions-desktop [data-pantalla="caja"], #nav-actions-mobile [data-pantalla="caja"]').first().waitFor();
    await asegurarTurno(p.pagina);
    await cuerpo(p.pagina);
    assert.deepEqual(p.errores, []);
  } finally {
    await p.cerrar();
  }
}

describe('accounts over the back end the page talks to', () => {
  test('5 × $2 with a payment on account of Bs 100 at 40 settles for Bs 300, and the receipt says so', () =>
    conTienda(async (pg) => {
      const sku = await crearProducto(pg, { sku: skuUnico('CTA'), nombre: nombreUnico('Empanada'), precioUsd: '2.00', stock: '20' });
      await fijarTasa(pg, 40);
      const ventaId = await cuentaCon(pg, { etiqueta: nombreUnico('Mesa'), productos: [[sku, 5]] });
      assert.equal(await stockDe(pg, sku), '15');

      await pg.click('[data-detalle="abonar"]');
      const abono = pg.locator('[data-ventana="abono"]');
      await abono.waitFor();
      const bsOpcion = await abono.locator('[data-abono="metodo"] option[value^="BS|"]').first().getAttribute('value');
      await abono.locator('[data-abono="metodo"]').selectOption(bsOpcion);
      await abono.locator('[data-abono="monto"]').fill('100');
      assert.match(await abono.locator('[data-abono="previa"]').textContent(), /Saldo pendiente restante:\$7,50/);
      await abono.locator('[data-abono="aplicar"]').click();
      await abono.waitFor({ state: 'detached' });
      const [cta] = (await invocarEnPagina(pg, 'listar_cuentas')).filter((c) => c.ventaId === ventaId);
      assert.equal(Number(cta.abonosUsd), 2.5);
      assert.equal(Number(cta.abonosBs ?? 0), 0, 'the payment on account is recorded once, in dollars');

      await pg.click('[data-detalle="liquidar"]');
      const cobro = pg.locator('[data-ventana="cobro"]');
      await cobro.waitFor();
      assert.ok((await cobro.locator('[data-pago="total"]').textContent()).includes('Bs. 300,00'));
      assert.equal(await cobro.locator('[data-pago-monto]').first().inputValue(), '300.00');
      await cobro.locator('[data-pago="confirmar"]').click();
      await cobro.waitFor({ state: 'detached' });
      await pg.locator('[data-cuentas="detalle"]').waitFor();
      const ticket = (await invocarEnPagina(pg, 'listar_ventas')).find((t) => t.ventaId === ventaId);
      assert.equal(Number(ticket.montoRecibidoBs), 300);
      assert.equal(Number(ticket.totalBs), 300);

      // The receipt on the sales screen.
      await abrirPantalla(pg, 'ventas');
      const fila = pg.locator(`[data-ticket="${ventaId}"]`);
      // The shifts are listed once the screen has its answers.
      await pg.locator('[data-jornada-fila] [data-fila-cabeza]').first().waitFor();
      for (const cabeza of await pg.locator('[data-jornada-fila] [data-fila-cabeza]').all()) {
        if (await fila.count()) break;
        await cabeza.click();
      }
      await fila.locator('[data-accion="ver"]').click();
      const recibo = pg.locator('[data-ventana="recibo"]');
      await recibo.waitFor();
      assert.equal(await recibo.locator('[data-recibo="recibido"]').textContent(), 'Recibido (Bs.)Bs. 300,00');
    }));

  test('a holder name with markup shows as text in the list and the header', () =>
    conTienda(async (pg) => {
      const sku = await crearProducto(pg, { sku: skuUnico('MRK'), nombre: nombreUnico('Te'), precioUsd: '1.00', stock: '5' });
      const nombre = `<b>Ana</b> ${nombreUnico('x').slice(-6)}`;
      const ventaId = await cuentaCon(pg, { etiqueta: nombre, productos: [[sku, 1]] });
      assert.equal(await pg.locator(`[data-cuenta-fila="${ventaId}"] [data-cuenta-etiqueta]`).textContent(), nombre);
      assert.equal(await pg.locator('[data-detalle="etiqueta"]').textContent(), nombre);
      assert.equal(await pg.locator('[data-cuentas="detalle"] b').count(), 0);
    }));

  test('removing two consumptions quickly removes those two and gives their stock back', () =>
    conTienda(async (pg) => {
      const skus = [];
      for (const n of ['A', 'B', 'C']) skus.push(await crearProducto(pg, { sku: skuUnico(`DEL${n}`), nombre: nombreUnico(`Plato ${n}`), precioUsd: '3.00', stock: '10' }));
      await fijarTasa(pg, 40);
      const ventaId = await cuentaCon(pg, { etiqueta: nombreUnico('Barra'), productos: skus.map((s) => [s, 2]) });
      const quitar = (sku) => pg.click(`[data-consumo="${sku}|unidad"] [data-consumo-paso="quitar"]`);
      await quitar(skus[0]);
      await pg.getByRole('button', { name: 'CONFIRMAR', exact: true }).click();
      // The second click comes before the first answer has been drawn.
      await quitar(skus[1]);
      await pg.getByRole('button', { name: 'CONFIRMAR', exact: true }).click();
      await esperarQue(async () => (await pg.locator('[data-consumo]').count()) === 1, { mensaje: 'one line left' });
      const [cta] = (await invocarEnPagina(pg, 'listar_cuentas')).filter((c) => c.ventaId === ventaId);
      assert.deepEqual(cta.consumos.map((x) => x.sku), [skus[2]]);
      assert.deepEqual([await stockDe(pg, skus[0]), await stockDe(pg, skus[1]), await stockDe(pg, skus[2])], ['10', '10', '8']);
      // Lowering a line of 2 asks nothing; at 1 it asks first.
      await pg.click(`[data-consumo="${skus[2]}|unidad"] [data-consumo-paso="menos"]`);
      await esperarQue(async () => (await pg.locator('[data-consumo-cantidad]').textContent()) === '1', { mensaje: 'lowered to 1' });
      await pg.click(`[data-consumo="${skus[2]}|unidad"] [data-consumo-paso="menos"]`);
      await pg.getByText('¿Deseas quitar este producto de la cuenta y devolverlo al inventario?').waitFor();
      await pg.getByRole('button', { name: 'CANCELAR', exact: true }).click();
    }));
});

for (const [nombre, tamano] of Object.entries(TAMANOS)) {
  test(`accounts screen and its windows at ${nombre} size (${tamano.width}×${tamano.height})`, () =>
    conTienda(async (pg) => {
      const a = await crearProducto(pg, { sku: skuUnico('CAPC'), nombre: nombreUnico('Cerveza 355 ml'), precioUsd: '1.50', stock: '48', presentaciones: [{ nombre: 'Six-pack', precioUsd: '8.00', unidades: 6 }] });
      const b = await crearProducto(pg, { sku: skuUnico('CAPC'), nombre: nombreUnico('Tequeños x12'), precioUsd: '6.00', stock: '10' });
      const deuda = await invocarEnPagina(pg, 'abrir_cuenta', { etiqueta: 'Taller Díaz', tipo: 'deuda', cliente: 'Taller Díaz', nota: 'Paga el viernes' });
      await invocarEnPagina(pg, 'agregar_consumo', { ventaId: deuda.ventaId, sku: b, cantidad: '2' });
      const ventaId = await cuentaCon(pg, { etiqueta: nombreUnico('Mesa 4'), productos: [[a, 4], [b, 1]] });
      await invocarEnPagina(pg, 'agregar_consumo', { ventaId, sku: a, cantidad: '1', modoVenta: 'Six-pack' });
      await pg.fill('[data-cuentas="buscar"]', '');
      await abrirPantalla(pg, 'caja');
      await abrirPantalla(pg, 'cuentas');
      await pg.click(`[data-cuenta-fila="${ventaId}"]`);
      await pg.locator(`[data-cuentas="detalle"][data-cuenta="${ventaId}"]`).waitFor();
      await pg.evaluate(() => document.fonts.ready);
      await sinDesbordes(pg, 'cuentas');
      await capturar(pg, 'cuentas');

      await pg.click('[data-detalle="abonar"]');
      await pg.locator('[data-ventana="abono"]').waitFor();
      await sinDesbordes(pg, 'abono');
      await capturar(pg, 'cuentas-abono');
      await pg.locator('[data-ventana="abono"] [data-cerrar]').click();

      await pg.click('[data-detalle="editar-abono-acc"]');
      await pg.locator('[data-ventana="editar-abono"]').waitFor();
      await capturar(pg, 'cuentas-corregir');
      await pg.locator('[data-ventana="editar-abono"] [data-cerrar]').click();

      await pg.click('[data-detalle="liquidar"]');
      const cobro = pg.locator('[data-ventana="cobro"]');
      await cobro.waitFor();
      const monto = cobro.locator('[data-pago-monto]').first();
      await monto.fill(String(Number(await monto.inputValue()) + 50));
      await cobro.locator('[data-balance="vuelto"]').waitFor();
      await sinDesbordes(pg, 'liquidar');
      await capturar(pg, 'cuentas-liquidar');
      await cobro.locator('[data-pago="cerrar"]').click();

      await pg.click(`[data-cuenta-fila="${deuda.ventaId}"]`);
      await pg.locator(`[data-cuentas="detalle"][data-cuenta="${deuda.ventaId}"]`).waitFor();
      await capturar(pg, 'cuentas-deuda');
      await pg.click('[data-detalle="liquidar"]');
      await cobro.waitFor();
      await sinDesbordes(pg, 'liquidar deuda');
      await capturar(pg, 'cuentas-liquidar-deuda');
    }, tamano));
}
