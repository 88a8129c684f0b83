// The till over whatever back end the page talks to (the sample shop here,
// the program's back end through VELMORA_UI_BASE / VELMORA_UI_PUENTE=externo):
// the ticket's locked rate, stock across sale modes, change paid out with its
// ticket and shift history, a short payment, a mixed payment and a double
// click on the confirm button.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { abrirPagina, esperarQue, lanzarNavegador } from './arnes.js';
import { invocarEnPagina } from './ayudas_pantallas.js';
import { nombreUnico } from './inventario_apoyo.js';
import {
  abrirCobro, asegurarTurno, crearProducto, esperarVentas, leerAtencion, linea, prepararCaja, skuUnico, stockDe,
  tasaDeVentana, textoDe, tocar, ventasDe,
} from './caja_apoyo.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

async function conTienda(cuerpo) {
  const p = await abrirPagina(navegador, {});
  try {
    await prepararCaja(p.pagina);
    // Charging needs an open shift; a fresh store has none.
    await asegurarTurno(p.pagina);
    await cuerpo(p.pagina);
    assert.deepEqual(p.errores, []);
  } finally {
    await p.cerrar();
  }
}

describe('till over the back end the page talks to', () => {
  test('the rate is locked at the first item: four weighed steps make 1, a new manual rate leaves the cart, the next ticket takes it', () =>
    conTienda(async (pg) => {
      const sku = await crearProducto(pg, { sku: skuUnico('PES'), nombre: nombreUnico('Queso'), precioUsd: '4.00', stock: '10', pesable: true });
      await prepararCaja(pg);
      for (let i = 0; i < 4; i++) await tocar(pg, sku);
      assert.equal(await pg.locator('[data-linea]').count(), 1);
      assert.equal(await linea(pg, sku).locator('[data-linea-cantidad]').inputValue(), '1.000');
      assert.equal(await textoDe(pg, '[data-caja="total-usd"]'), '$ 4,00');
      const bs = await textoDe(pg, '[data-caja="total-bs"]');
      const tasaTicket = await textoDe(pg, '[data-caja="tasa-ticket"]');

      const nueva = (Number(await pg.evaluate(() => document.body.dataset.tasaTrabajo)) + 3.456).toFixed(4);
      await invocarEnPagina(pg, 'fijar_tasa_manual', { tasa: nueva });
      await pg.evaluate((v) => window.dispatchEvent(new CustomEvent('tasa_actualizada', { detail: v })), Number(nueva));
      await esperarQue(async () => Number(await pg.evaluate(() => document.body.dataset.tasaTrabajo)) === Number(nueva), { mensaje: 'new working rate' });
      assert.equal(await textoDe(pg, '[data-caja="total-bs"]'), bs);
      assert.equal(await textoDe(pg, '[data-caja="tasa-ticket"]'), tasaTicket);

      // The payment window prices the cart at the same locked rate.
      const v = await abrirCobro(pg);
      assert.equal(`Tasa del ticket: ${await textoDe(pg, '[data-pago="tasa"]')}`, tasaTicket);
      assert.ok((await v.locator('[data-pago="total"]').textContent()).includes(bs.replace('Bs. ', '')));
      await v.locator('[data-pago="cerrar"]').click();

      await linea(pg, sku).locator('[data-linea-quitar]').click();
      await pg.locator('[data-caja="vacio"]').waitFor();
      await tocar(pg, sku);
      const redondeada = new Intl.NumberFormat('es-VE', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(Number(nueva));
      assert.equal(await textoDe(pg, '[data-caja="tasa-ticket"]'), `Tasa del ticket: Bs. ${redondeada}`);
      assert.equal(await linea(pg, sku).locator('[data-linea-cantidad]').inputValue(), '0.250');
    }));

  test('stock is counted across sale modes: a box of 12 and 8 units leave no room for one more of 20', () =>
    conTienda(async (pg) => {
      const sku = await crearProducto(pg, {
        sku: skuUnico('REF'),
        nombre: 'Refresco',
        precioUsd: '1.00',
        stock: '20',
        presentaciones: [{ nombre: 'Caja x12', precioUsd: '10.00', unidades: 12 }],
      });
      await prepararCaja(pg);
      await tocar(pg, sku, 'Caja x12');
      for (let i = 0; i < 8; i++) await tocar(pg, sku);
      await tocar(pg, sku);
      assert.equal(await leerAtencion(pg), 'Stock insuficiente para Refresco. Disponible: 20, Solicitado: 21');
      assert.equal(await linea(pg, sku).locator('[data-linea-cantidad]').textContent(), '8');
      await linea(pg, sku).locator('[data-linea-paso="mas"]').click();
      assert.equal(await leerAtencion(pg), 'Stock insuficiente para Refresco. Disponible: 20 un., Solicitado: 21 un.');
      // Lowering is never refused; "-" at 1 stays at 1.
      await linea(pg, sku, 'Caja x12').locator('[data-linea-paso="menos"]').click();
      assert.equal(await linea(pg, sku, 'Caja x12').locator('[data-linea-cantidad]').textContent(), '1');
      assert.equal(await pg.locator('[data-ventana="atencion"]').count(), 0);
    }));

  test('change paid out: the ticket shows it, the sale records it and the shift history lists it', () =>
    conTienda(async (pg) => {
      await asegurarTurno(pg);
      const sku = await crearProducto(pg, { sku: skuUnico('VUE'), nombre: nombreUnico('Galletas'), precioUsd: '2.00', stock: '10' });
      await prepararCaja(pg);
      await tocar(pg, sku);
      await tocar(pg, sku);
      const v = await abrirCobro(pg);
      const monto = v.locator('[data-pago-monto]').first();
      const total = Number(await monto.inputValue());
      if ((await v.locator('[data-pago-tarjeta]').first().getAttribute('data-moneda')) === 'USD') {
        throw new Error('the default payment is in Bs');
      }
      await monto.fill((total + 100).toFixed(2));
      await v.locator('[data-balance="vuelto"]').waitFor();
      assert.equal(await v.locator('[data-vuelto="PAGADO"]').getAttribute('aria-pressed'), 'true');
      assert.match(await v.locator('[data-vuelto-entregar]').textContent(), /^(Bs\. 100,00|\$ [\d.,]+ USD)$/);
      await v.locator('[data-pago="confirmar"]').click();
      const exito = pg.locator('[data-ventana="exito"]');
      await exito.waitFor();
      assert.ok((await exito.textContent()).includes('Vuelto Pagado al Cliente'));
      assert.ok((await exito.textContent()).includes('Bs. 100,00'));
      const [venta] = await ventasDe(pg, sku);
      assert.equal(venta.estadoVuelto, 'PAGADO');
      assert.ok(Math.abs(Number(venta.vueltoBs) - 100) < 0.01, venta.vueltoBs);
      assert.ok((await exito.locator('[data-exito="ticket"]').textContent()).startsWith(`Ticket ${venta.ventaId} · Tasa BCV: Bs. `));
      await exito.locator('[data-exito="listo"]').click();
      assert.equal(await stockDe(pg, sku), '8');
      await pg.locator('[data-caja="vacio"]').waitFor();

      await pg.click('[data-caja="historial"]');
      const fila = pg.locator(`[data-ventana="historial-turno"] [data-turno-ticket="${venta.ventaId}"]`);
      await fila.waitFor();
      await fila.locator('button').first().click();
      const detalle = await fila.locator(`[data-turno-detalle="${venta.ventaId}"]`).textContent();
      assert.match(detalle, /Vuelto: Bs\. 100,00 \(PAGADO\)/);
    }));

  test('a payment 0,02 Bs short keeps the confirm button disabled; the whole total enables it with no change', () =>
    conTienda(async (pg) => {
      await asegurarTurno(pg);
      const sku = await crearProducto(pg, { sku: skuUnico('COR'), nombre: nombreUnico('Jugo'), precioUsd: '3.00', stock: '5' });
      await prepararCaja(pg);
      await tocar(pg, sku);
      const v = await abrirCobro(pg);
      const monto = v.locator('[data-pago-monto]').first();
      const total = await monto.inputValue();
      const confirmarBoton = v.locator('[data-pago="confirmar"]');
      await monto.fill((Number(total) - 0.02).toFixed(2));
      assert.equal(await confirmarBoton.isDisabled(), true);
      assert.match(await v.locator('[data-balance="faltante"]').textContent(), /Faltan Bs\. 0,0[12]/);
      await monto.fill('0');
      assert.equal(await confirmarBoton.isDisabled(), true);
      await monto.fill(total);
      assert.equal(await confirmarBoton.isDisabled(), false);
      await v.locator('[data-balance="exacto"]').waitFor();
      // Enter in the amount confirms.
      await monto.press('Enter');
      await pg.locator('[data-ventana="exito"]').waitFor();
      const [venta] = await ventasDe(pg, sku);
      assert.equal(venta.estadoVuelto, 'SIN_VUELTO');
      assert.equal(venta.pagos.length, 1);
    }));

  test('a mixed payment in Bs and dollars is recorded with both payments, the dollar one at its rate', () =>
    conTienda(async (pg) => {
      await asegurarTurno(pg);
      const sku = await crearProducto(pg, { sku: skuUnico('MIX'), nombre: nombreUnico('Cafe'), precioUsd: '10.00', stock: '5' });
      await prepararCaja(pg);
      await tocar(pg, sku);
      const v = await abrirCobro(pg);
      const t = await tasaDeVentana(pg);
      await v.locator('[data-pago="mixto"]').click();
      await esperarQue(async () => (await v.locator('[data-pago-tarjeta]').count()) === 2, { mensaje: 'two payments' });
      const segundo = v.locator('[data-pago-tarjeta]').nth(1);
      const id = await segundo.getAttribute('data-pago-tarjeta');
      const opcionUsd = await v.locator(`[data-pago-metodo="${id}"] option[value^="USD|"]`).first().getAttribute('value');
      await v.locator(`[data-pago-metodo="${id}"]`).selectOption(opcionUsd);
      const tarjetaUsd = v.locator(`[data-pago-tarjeta="${id}"][data-moneda="USD"]`);
      await tarjetaUsd.waitFor();
      // Half of the ticket in Bs, the other half in dollars (rounded up to the cent).
      const primero = Number(await v.locator('[data-pago-monto]').first().inputValue());
      const resto = 10 * t - primero;
      await tarjetaUsd.locator('[data-pago-monto]').fill((Math.ceil((resto / t) * 100) / 100).toFixed(2));
      await v.locator('[data-pago="confirmar"]:not([disabled])').click();
      await pg.locator('[data-ventana="exito"]').waitFor();
      assert.ok((await pg.locator('[data-ventana="exito"]').textContent()).includes('Métodos de Pago Aplicados (2)'));
      const [venta] = await ventasDe(pg, sku);
      assert.deepEqual(venta.pagos.map((p) => p.moneda), ['BS', 'USD']);
      assert.equal(Number(venta.pagos[1].tasaCambio), t);
      assert.equal(venta.pagos[1].metodo, opcionUsd.slice(4));
    }));

  test('a double click on CONFIRMAR COBRO records one sale and takes the stock once', () =>
    conTienda(async (pg) => {
      await asegurarTurno(pg);
      const sku = await crearProducto(pg, { sku: skuUnico('DOB'), nombre: nombreUnico('Pan'), precioUsd: '1.50', stock: '10' });
      await prepararCaja(pg);
      await tocar(pg, sku);
      await tocar(pg, sku);
      const v = await abrirCobro(pg);
      await v.locator('[data-pago="confirmar"]').dblclick();
      await pg.locator('[data-ventana="exito"]').waitFor();
      await esperarVentas(pg, sku, 1);
      assert.equal(await stockDe(pg, sku), '8');
      assert.equal(await pg.locator('[data-ventana="exito"]').count(), 1);
    }));

  // The second press comes once the receipt is open (the charge answered
  // between the two): it must not close it.
  const segundasPulsaciones = [
    {
      nombre: 'the second click of a double click on CONFIRMAR COBRO',
      async primera(pg, v) {
        const caja = await v.locator('[data-pago="confirmar"]').boundingBox();
        const punto = { x: caja.x + caja.width / 2, y: caja.y + caja.height / 2 };
        await pg.mouse.move(punto.x, punto.y);
        await pg.mouse.down({ clickCount: 1 });
        await pg.mouse.up({ clickCount: 1 });
        return punto;
      },
      async segunda(pg, punto) {
        // Where the first click was, and over "LISTO" (or the check proves nothing).
        const listo = await pg.locator('[data-exito="listo"]').boundingBox();
        const encima = punto.x >= listo.x && punto.x <= listo.x + listo.width && punto.y >= listo.y && punto.y <= listo.y + listo.height;
        const x = encima ? punto.x : listo.x + listo.width / 2;
        const y = encima ? punto.y : listo.y + listo.height / 2;
        await pg.mouse.move(x, y);
        await pg.mouse.down({ clickCount: 2 });
        await pg.mouse.up({ clickCount: 2 });
      },
    },
    {
      nombre: 'Enter pressed twice in the amount field',
      async primera(pg, v) {
        await v.locator('[data-pago-monto]').first().press('Enter');
      },
      async segunda(pg) {
        await pg.keyboard.press('Enter');
      },
    },
  ];
  for (const caso of segundasPulsaciones) {
    test(`${caso.nombre} records one sale and leaves its receipt open`, () =>
      conTienda(async (pg) => {
        const sku = await crearProducto(pg, { sku: skuUnico('SEG'), nombre: nombreUnico('Pan'), precioUsd: '1.50', stock: '10' });
        await prepararCaja(pg);
        await tocar(pg, sku);
        const v = await abrirCobro(pg);
        const dato = await caso.primera(pg, v);
        const exito = pg.locator('[data-ventana="exito"]');
        await exito.waitFor();
        await caso.segunda(pg, dato);
        await esperarVentas(pg, sku, 1);
        assert.equal(await exito.count(), 1);
        assert.ok(await exito.isVisible());
        // The receipt still closes with a click of its own.
        await exito.locator('[data-exito="listo"]').click();
        assert.equal(await exito.count(), 0);
      }));
  }
});
