// A shop day against the program's own back end, from the first sale to the
// shift's close: five sales (one voided), two of them of half a cent, a tab
// with a part payment settled later, and the close; then the shift's totals,
// its breakdown by payment method (in the shift's history, in its closing
// summary and on the sales screen), the sales screen's CSV report and the
// owner panel are held against the money charged, to the cent. Over the real
// back end only (a store of its own for this file).
//
// At 36.50 Bs per dollar:
//   A  2 flour at $2.50 at the till: $5.00, Bs 182.50 by card (PUNTOD.VENTA)
//   B  0.750 kg of cheese at $6.50 at the till: $4.875, Bs 177.9375, charged
//      Bs 177.94, paid with $5 cash (Bs 182.50), Bs 4.56 of change handed
//      out in Bs cash
//   D  1 loaf at $4.35: Bs 158.775, charged Bs 158.78 by PAGO MOVIL, no change
//   E  1 sweet at $1.75: Bs 63.875, charged Bs 63.88, paid with Bs 70 cash,
//      Bs 6.12 of change
//   C  1 flour: $2.50 by BIOPAGO, voided
//   the tab "Mesa 4": 2 flour ($5.00); $2 paid on it in cash dollars, the
//      rest ($3.00, Bs 109.50) settled by card
// Money taken: card Bs 292.00 ($8.00, 2 payments), cash dollars $7.00 (Bs
// 255.50, 2 payments), PAGO MOVIL Bs 158.78, Bs cash 70.00, less Bs 10.68 of
// change; the shift: $20.975, Bs 765.60 (the tickets at the cent), 5 tickets
// (four sales and the settlement; the part payment is none), $4.20 a ticket.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, capturar, capturarAmbos, esperarQue, lanzarNavegador } from './arnes.js';
import { abrirPantalla, descargar, invocarEnPagina } from './ayudas_pantallas.js';
import { abrirCobro, asegurarTurno, crearProducto, prepararCaja, tocar } from './caja_apoyo.js';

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

const vender = (pg, items, montoRecibidoBs, pagos, resolucionVuelto) =>
  invocarEnPagina(pg, 'registrar_venta', { items, montoRecibidoBs, tasaCobro: '36.50', pagos, resolucionVuelto });

/** Cells of a CSV text: rows of unquoted cells. */
function celdas(texto) {
  return texto
    .split('\r\n')
    .filter(Boolean)
    .map((fila) => [...fila.matchAll(/"((?:[^"]|"")*)"/g)].map((m) => m[1].replaceAll('""', '"')));
}
const dinero = (texto) => Number(String(texto).replace(/^(\$|Bs\. )/, '').replaceAll('.', '').replace(',', '.'));
const centimos = (n) => Math.round(n * 100);

describe('a shop day', { skip: !PUENTE_EXTERNO }, () => {
  test('sales, a tab paid in part and settled, a void and the close: every book agrees with the money', async () => {
    const p = await abrirPagina(navegador, {});
    const pg = p.pagina;
    try {
      await prepararCaja(pg);
      await asegurarTurno(pg);
      await fijarTasa(pg, '36.50');
      await crearProducto(pg, { sku: 'HARINA', nombre: 'Harina', precioUsd: '2.50', stock: '20' });
      await crearProducto(pg, { sku: 'QUESO', nombre: 'Queso', precioUsd: '6.50', stock: '5', pesable: true });
      await crearProducto(pg, { sku: 'PANDULCE', nombre: 'Pan dulce', precioUsd: '4.35', stock: '5' });
      await crearProducto(pg, { sku: 'GOLFEADO', nombre: 'Golfeado', precioUsd: '1.75', stock: '5' });
      await prepararCaja(pg);

      // A and B at the till, as the cashier charges them.
      await tocar(pg, 'HARINA');
      await tocar(pg, 'HARINA');
      let cobro = await abrirCobro(pg);
      await cobro.locator('[data-pago-metodo]').first().selectOption('BS|PUNTOD.VENTA');
      await cobro.locator('[data-balance="exacto"]').waitFor();
      await cobro.locator('[data-pago="confirmar"]').click();
      await pg.locator('[data-exito="listo"]').click();
      for (let i = 0; i < 3; i++) await tocar(pg, 'QUESO');
      cobro = await abrirCobro(pg);
      await cobro.locator('[data-pago-metodo]').first().selectOption('USD|DOL.CASH');
      await cobro.locator('[data-pago-monto]').first().fill('5');
      await cobro.locator('[data-balance="vuelto"]').waitFor();
      assert.ok((await cobro.locator('[data-balance="vuelto"]').textContent()).includes('Bs. 4,56'));
      await cobro.locator('[data-pago="confirmar"]').click();
      await pg.locator('[data-exito="listo"]').click();

      // D and E: half a cent each, paid at the cent; a fraction of a cent is no change.
      await tocar(pg, 'PANDULCE');
      cobro = await abrirCobro(pg);
      await cobro.locator('[data-pago-metodo]').first().selectOption('BS|PAGO MOVIL');
      assert.equal(await cobro.locator('[data-pago-monto]').first().inputValue(), '158.78');
      await cobro.locator('[data-balance="exacto"]').waitFor();
      await cobro.locator('[data-pago="confirmar"]').click();
      await pg.locator('[data-exito="listo"]').waitFor();
      assert.equal(await pg.locator('[data-exito="vuelto"]').count(), 0, 'no change for half a cent');
      await pg.locator('[data-exito="listo"]').click();
      await tocar(pg, 'GOLFEADO');
      cobro = await abrirCobro(pg);
      await cobro.locator('[data-pago-metodo]').first().selectOption('BS|BS.EFEC.');
      await cobro.locator('[data-pago-monto]').first().fill('70');
      await cobro.locator('[data-balance="vuelto"]').waitFor();
      assert.ok((await cobro.locator('[data-balance="vuelto"]').textContent()).includes('Bs. 6,12'));
      await cobro.locator('[data-pago="confirmar"]').click();
      assert.ok((await pg.locator('[data-exito="vuelto"]').textContent()).includes('Bs. 6,12'));
      await pg.locator('[data-exito="listo"]').click();

      const anulada = await vender(pg, [{ sku: 'HARINA', cantidad: '1' }], '91.25', [{ metodo: 'BIOPAGO', moneda: 'BS', montoUsd: '2.50', montoBs: '91.25' }], { estado: 'SIN_VUELTO' });

      // The tab: paid in part on the accounts screen, settled there later.
      const cuenta = await invocarEnPagina(pg, 'abrir_cuenta', { etiqueta: 'Mesa 4' });
      await invocarEnPagina(pg, 'agregar_consumo', { ventaId: cuenta.ventaId, sku: 'HARINA', cantidad: '2' });
      await abrirPantalla(pg, 'cuentas');
      await pg.click(`[data-cuenta-fila="${cuenta.ventaId}"]`);
      await pg.locator(`[data-cuentas="detalle"][data-cuenta="${cuenta.ventaId}"]`).waitFor();
      await pg.click('[data-detalle="abonar"]');
      const abono = pg.locator('[data-ventana="abono"]');
      await abono.waitFor();
      await abono.locator('[data-abono="metodo"]').selectOption('USD|DOL.CASH');
      await abono.locator('[data-abono="monto"]').fill('2');
      await abono.locator('[data-abono="aplicar"]').click();
      await abono.waitFor({ state: 'detached' });
      await pg.click('[data-detalle="liquidar"]');
      const liquidacion = pg.locator('[data-ventana="cobro"]');
      await liquidacion.waitFor();
      assert.ok((await liquidacion.locator('[data-pago="total"]').textContent()).includes('Bs. 109,50'));
      await liquidacion.locator('[data-pago-metodo]').first().selectOption('BS|PUNTOD.VENTA');
      await liquidacion.locator('[data-balance="exacto"]').waitFor();
      await liquidacion.locator('[data-pago="confirmar"]').click();
      await liquidacion.waitFor({ state: 'detached' });

      // The void, from the till's shift history.
      await abrirPantalla(pg, 'caja');
      await pg.click('[data-caja="historial"]');
      const historial = pg.locator('[data-ventana="historial-turno"]');
      await historial.waitFor();
      await historial.locator(`[data-turno-ticket="${anulada.ventaId}"]`).click();
      await historial.locator(`[data-turno-anular="${anulada.ventaId}"]`).click();
      await pg.locator('[data-dialogo]', { hasText: 'ANULAR VENTA' }).locator('button:text("CONFIRMAR")').click();
      await esperarQue(async () => (await historial.locator(`[data-turno-ticket="${anulada.ventaId}"]`).count()) === 0, { mensaje: 'the voided sale gone' });

      // The part payment is the tab's money: while the tab was open it was
      // corrected there; settled, it could only be voided, as a sale.
      const [parte] = (await invocarEnPagina(pg, 'listar_ventas')).filter((t) => t.canal === 'ABONO A CUENTA');
      await historial.locator(`[data-turno-ticket="${parte.ventaId}"] button`).first().click();
      await historial.locator(`[data-turno-anular="${parte.ventaId}"]`).waitFor();
      await capturar(pg, 'turno-abono');

      // The shift's figures and its breakdown by method, before the close.
      const cuerpo = await historial.textContent();
      assert.ok(cuerpo.includes('$ 20,98') && cuerpo.includes('Bs. 765,60'), `the shift total in ${cuerpo}`);
      assert.ok(cuerpo.includes('5 tickets'), 'five tickets: four sales and the settlement');
      assert.ok(cuerpo.includes('Tickets del Turno (5 tickets + 1 abono)'), 'the part payment listed as such');
      assert.ok(cuerpo.includes('Cajero Prueba (5 t. + 1 abono)$20,98 · Bs. 765,60'), 'the cashier adds what is counted');
      assert.ok(cuerpo.includes('Pagado: Bs. 10,68'), 'the change handed out, to the cent');
      assert.ok(cuerpo.includes('Redondeos (ingreso): Bs. 0,00'), 'the cents are in the total, not change left');
      const desglose = (await historial.locator('h3:text("Desglose por Método de Pago") ~ div').allTextContents()).join(' ');
      assert.ok(desglose.includes('PUNTOD.VENTA') && desglose.includes('$8,00 · Bs. 292,00'), desglose);
      assert.ok(desglose.includes('DOL.CASH') && desglose.includes('$7,00 · Bs. 255,50'), desglose);
      assert.ok(desglose.includes('PAGO MOVIL') && desglose.includes('Bs. 158,78'), desglose);
      assert.ok(desglose.includes('BS.EFEC.') && desglose.includes('Bs. 70,00'), desglose);
      assert.ok(!desglose.includes('BIOPAGO'), 'the voided payment is gone');
      await capturarAmbos(pg, 'turno-cifras');

      // The close, after its summary: the same money, the same tickets.
      await historial.locator('[data-turno="cerrar"]').click();
      const resumen = pg.locator('[data-dialogo]', { hasText: 'CIERRE DE JORNADA OPERATIVA' });
      await resumen.waitFor();
      const textoResumen = await resumen.textContent();
      for (const parte of ['Venta Total USD$ 20,98', 'Venta Total Bs.Bs. 765,60', 'Tickets Emitidos5', 'PUNTOD.VENTA2 comprobantes$ 8,00Bs. 292,00', 'DOL.CASH2 comprobantes$ 7,00Bs. 255,50', 'PAGO MOVIL1 comprobante$ 4,35Bs. 158,78']) {
        assert.ok(textoResumen.includes(parte), `${parte} in ${textoResumen}`);
      }
      assert.ok(!textoResumen.includes('BIOPAGO'), 'the voided payment is gone');
      await capturarAmbos(pg, 'turno-cierre');
      await pg.locator('[data-dialogo] button:text("CONFIRMAR CIERRE DEFINITIVO")').click();
      await pg.locator('[data-toast="success"]:has-text("Turno cerrado.")').waitFor();
      const [cerrada] = await invocarEnPagina(pg, 'listar_historico_jornadas');
      assert.equal(cerrada.estado, 'cerrada');
      assert.equal(Number(cerrada.ventasTotalUsd).toFixed(3), '20.975');
      assert.equal(Number(cerrada.ventasTotalBs).toFixed(4), '765.6000');
      assert.equal(cerrada.ticketsEmitidos, 5);
      assert.equal(Number(cerrada.vueltoPagadoBs).toFixed(4), '10.6800');

      // The money that moved, from the records of the day: every payment less the change.
      const ventas = (await invocarEnPagina(pg, 'listar_ventas')).filter((t) => t.fechaUnix >= cerrada.inicioUnix);
      const pagado = ventas.flatMap((t) => t.pagos ?? []).reduce((s, x) => s + centimos(Number(x.montoBs)), 0);
      assert.equal(pagado, 77628, 'the money taken: Bs 776.28');
      assert.equal(pagado - centimos(Number(cerrada.vueltoPagadoBs)), centimos(Number(cerrada.ventasTotalBs)));
      const sumaUsd = ventas.reduce((s, t) => s + Number(t.totalUsd), 0);
      assert.equal(sumaUsd.toFixed(3), '20.975', 'the part payment and its settlement make the tab');
      // Each half cent is booked with its ticket: the exact sales and the
      // roundings of the day are the money taken less the change.
      const redondeos = (await invocarEnPagina(pg, 'listar_redondeos')).filter((r) => r.fechaUnix >= cerrada.inicioUnix);
      assert.deepEqual(redondeos.map((r) => [r.metodo, Number(r.montoBs).toFixed(4)]).sort(), [
        ['CENTIMOS', '0.0025'],
        ['CENTIMOS', '0.0050'],
        ['CENTIMOS', '0.0050'],
      ]);
      const exactas = ventas.reduce((s, t) => s + Number(t.totalBs), 0) + redondeos.reduce((s, r) => s + Number(r.montoBs), 0);
      assert.equal(Math.round(exactas * 10000), Math.round((pagado - centimos(Number(cerrada.vueltoPagadoBs))) * 100));

      // The sales screen's row of the shift and its breakdowns.
      await abrirPantalla(pg, 'ventas');
      const fila = pg.locator(`[data-jornada-fila="${cerrada.id}"]`);
      await fila.waitFor();
      const cabeza = await fila.locator('[data-fila-cabeza]').textContent();
      assert.ok(cabeza.includes('5 tkt') && cabeza.includes('$ 20,98') && cabeza.includes('Bs. 765,60'), cabeza);
      await fila.locator('[data-fila-cabeza]').click();
      const detalle = await fila.locator('[data-fila-detalle]').textContent();
      assert.ok(detalle.includes('Cajero Prueba (5 tkt + 1 abono)$ 20,98 · Bs. 765,60'), detalle);
      assert.ok(detalle.includes('PUNTOD.VENTA$ 8,00 · Bs. 292,00') && detalle.includes('DOL.CASH$ 7,00 · Bs. 255,50'), detalle);
      assert.ok(detalle.includes('Tickets de la jornada (5 + 1 abono)'), detalle);
      await capturarAmbos(pg, 'jornada-cerrada');

      // Its report.
      const { bytes } = await descargar(pg, () => fila.locator('[data-accion="csv"]').click());
      const csv = celdas(bytes.subarray(3).toString('utf8'));
      const valor = (etiqueta) => csv.find((f) => f[0] === etiqueta)?.[1];
      assert.equal(valor('Total USD'), '$20,98');
      assert.equal(valor('Total Bs'), 'Bs. 765,60');
      assert.equal(valor('Tickets emitidos'), '5');
      assert.equal(valor('Vuelto pagado Bs'), 'Bs. 10,68');
      const tickets = csv.slice(csv.findIndex((f) => f[0] === 'ID Ticket') + 1);
      assert.equal(tickets.length, 6, 'four sales, the part payment and the settlement');
      assert.deepEqual(tickets.map((f) => f[2]).sort(), ['ABONO A CUENTA', 'CONSUMO EN CUENTA', 'VENTA DIRECTA', 'VENTA DIRECTA', 'VENTA DIRECTA', 'VENTA DIRECTA']);
      assert.equal(tickets.find((f) => f[2] === 'ABONO A CUENTA')[4], 'DOL.CASH:$2,00');
      assert.equal(tickets.reduce((s, f) => s + centimos(dinero(f[6])), 0), centimos(dinero(valor('Total Bs'))));

      // The owner panel of the day.
      await abrirPantalla(pg, 'panel');
      await pg.locator('[data-kpi="ventas"]').waitFor();
      assert.equal(await pg.textContent('[data-kpi="ventas"] [data-kpi-valor]'), '$ 20,98');
      assert.equal(await pg.textContent('[data-kpi="ventas"] [data-kpi-secundario]'), 'Bs. 765,60');
      assert.equal(await pg.textContent('[data-indicador="tickets"] [data-indicador-valor]'), '5');
      assert.equal(await pg.textContent('[data-indicador="promedio"] [data-indicador-valor]'), '$ 4,20');
      assert.equal(await pg.textContent('[data-indicador="cuentas"] [data-indicador-valor]'), '0');
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });
});
