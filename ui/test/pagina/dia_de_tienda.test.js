// A shop day against the program's own back end, from the first sale to the
// shift's close: three sales (one voided), a tab with a part payment settled
// later, and the close; then the shift's totals, its breakdown by payment
// method (in the shift's history, in its closing summary and on the sales
// screen), the sales screen's CSV report and the owner panel are held
// against the money that moved, to the cent. Over the real back end only (a
// store of its own for this file).
//
// At 36.50 Bs per dollar:
//   A  2 flour at $2.50 at the till: $5.00, Bs 182.50 by card (PUNTOD.VENTA)
//   B  0.750 kg of cheese at $6.50 at the till: $4.875, Bs 177.9375, paid with
//      $5 cash (Bs 182.50), Bs 4.5625 of change handed out in Bs cash
//   C  1 flour: $2.50 by BIOPAGO, voided
//   the tab "Mesa 4": 2 flour ($5.00); $2 paid on it in cash dollars, the
//      rest ($3.00, Bs 109.50) settled by card
// Money taken: card Bs 292.00 ($8.00, 2 payments), cash dollars $7.00 (Bs
// 255.50, 2 payments), less the change; the shift: $14.875, Bs 542.9375, 3
// tickets (two sales and the settlement; the part payment is none), $4.96 a
// ticket.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, capturar, esperarQue, lanzarNavegador } from './arnes.js';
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
      assert.ok(cuerpo.includes('$ 14,88') && cuerpo.includes('Bs. 542,94'), 'the shift total');
      assert.ok(cuerpo.includes('3 tickets'), 'three tickets: two sales and the settlement');
      assert.ok(cuerpo.includes('Pagado: Bs. 4,56'), 'the change handed out');
      const desglose = (await historial.locator('h3:text("Desglose por Método de Pago") ~ div').allTextContents()).join(' ');
      assert.ok(desglose.includes('PUNTOD.VENTA') && desglose.includes('$8,00 · Bs. 292,00'), desglose);
      assert.ok(desglose.includes('DOL.CASH') && desglose.includes('$7,00 · Bs. 255,50'), desglose);
      assert.ok(!desglose.includes('BIOPAGO'), 'the voided payment is gone');

      // The close, after its summary: the same money, the same tickets.
      await historial.locator('[data-turno="cerrar"]').click();
      const resumen = pg.locator('[data-dialogo]', { hasText: 'CIERRE DE JORNADA OPERATIVA' });
      await resumen.waitFor();
      const textoResumen = await resumen.textContent();
      for (const parte of ['Venta Total USD$ 14,88', 'Venta Total Bs.Bs. 542,94', 'Tickets Emitidos3', 'PUNTOD.VENTA2 comprobantes$ 8,00Bs. 292,00', 'DOL.CASH2 comprobantes$ 7,00Bs. 255,50']) {
        assert.ok(textoResumen.includes(parte), `${parte} in ${textoResumen}`);
      }
      assert.ok(!textoResumen.includes('BIOPAGO'), 'the voided payment is gone');
      await pg.locator('[data-dialogo] button:text("CONFIRMAR CIERRE DEFINITIVO")').click();
      await pg.locator('[data-toast="success"]:has-text("Turno cerrado.")').waitFor();
      const [cerrada] = await invocarEnPagina(pg, 'listar_historico_jornadas');
      assert.equal(cerrada.estado, 'cerrada');
      assert.equal(Number(cerrada.ventasTotalUsd).toFixed(3), '14.875');
      assert.equal(Number(cerrada.ventasTotalBs).toFixed(4), '542.9375');
      assert.equal(cerrada.ticketsEmitidos, 3);
      assert.equal(Number(cerrada.vueltoPagadoBs).toFixed(4), '4.5625');

      // The money that moved, from the records of the day: every payment less the change.
      const ventas = (await invocarEnPagina(pg, 'listar_ventas')).filter((t) => t.fechaUnix >= cerrada.inicioUnix);
      const pagado = ventas.flatMap((t) => t.pagos ?? []).reduce((s, x) => s + centimos(Number(x.montoBs)), 0);
      assert.equal(pagado - centimos(Number(cerrada.vueltoPagadoBs)), centimos(Number(cerrada.ventasTotalBs)));
      const sumaUsd = ventas.reduce((s, t) => s + Number(t.totalUsd), 0);
      assert.equal(sumaUsd.toFixed(3), '14.875', 'the part payment and its settlement make the tab');

      // The sales screen's row of the shift and its breakdowns.
      await abrirPantalla(pg, 'ventas');
      const fila = pg.locator(`[data-jornada-fila="${cerrada.id}"]`);
      await fila.waitFor();
      const cabeza = await fila.locator('[data-fila-cabeza]').textContent();
      assert.ok(cabeza.includes('3 tkt') && cabeza.includes('$ 14,88') && cabeza.includes('Bs. 542,94'), cabeza);
      await fila.locator('[data-fila-cabeza]').click();
      const detalle = await fila.locator('[data-fila-detalle]').textContent();
      assert.ok(detalle.includes('Cajero Prueba (3 tkt)$ 14,88 · Bs. 542,94'), detalle);
      assert.ok(detalle.includes('PUNTOD.VENTA$ 8,00 · Bs. 292,00') && detalle.includes('DOL.CASH$ 7,00 · Bs. 255,50'), detalle);

      // Its report.
      const { bytes } = await descargar(pg, () => fila.locator('[data-accion="csv"]').click());
      const csv = celdas(bytes.subarray(3).toString('utf8'));
      const valor = (etiqueta) => csv.find((f) => f[0] === etiqueta)?.[1];
      assert.equal(valor('Total USD'), '$14,88');
      assert.equal(valor('Total Bs'), 'Bs. 542,94');
      assert.equal(valor('Tickets emitidos'), '3');
      assert.equal(valor('Vuelto pagado Bs'), 'Bs. 4,56');
      const tickets = csv.slice(csv.findIndex((f) => f[0] === 'ID Ticket') + 1);
      assert.equal(tickets.length, 4, 'two sales, the part payment and the settlement');
      assert.deepEqual(tickets.map((f) => f[2]).sort(), ['ABONO A CUENTA', 'CONSUMO EN CUENTA', 'VENTA DIRECTA', 'VENTA DIRECTA']);
      assert.equal(tickets.find((f) => f[2] === 'ABONO A CUENTA')[4], 'DOL.CASH:$2,00');
      assert.equal(tickets.reduce((s, f) => s + centimos(dinero(f[6])), 0), centimos(dinero(valor('Total Bs'))));

      // The owner panel of the day.
      await abrirPantalla(pg, 'panel');
      await pg.locator('[data-kpi="ventas"]').waitFor();
      assert.equal(await pg.textContent('[data-kpi="ventas"] [data-kpi-valor]'), '$ 14,88');
      assert.equal(await pg.textContent('[data-kpi="ventas"] [data-kpi-secundario]'), 'Bs. 542,94');
      assert.equal(await pg.textContent('[data-indicador="tickets"] [data-indicador-valor]'), '3');
      assert.equal(await pg.textContent('[data-indicador="promedio"] [data-indicador-valor]'), '$ 4,96');
      assert.equal(await pg.textContent('[data-indicador="cuentas"] [data-indicador-valor]'), '0');
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });
});
