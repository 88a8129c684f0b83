// The search screen: date ranges, the typing delay, the latest search
// winning, paging and the detail window.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, backendListo, esperarQue, lanzarNavegador } from './arnes.js';
import { abrirPantalla, fechaCaracas, inicioCaracas, invocarEnPagina } from './ayudas_pantallas.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

const INVERTIDO = 'Rango inválido: la fecha "desde" es mayor que "hasta".';

async function elegirRango(pg, desde, hasta) {
  await pg.click('[data-preset="rango"]');
  await pg.locator('[data-buscador="hasta"]').waitFor();
  await pg.fill('[data-buscador="desde"]', desde);
  await pg.fill('[data-buscador="hasta"]', hasta);
}

describe('search over the back end the page talks to', () => {
  test('a range from today to today lists today\'s sales', async () => {
    const p = await abrirPagina(navegador, {});
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'buscador');
      const hoy = fechaCaracas(0);
      const inicio = inicioCaracas(hoy);
      const ventas = await invocarEnPagina(pg, 'listar_ventas');
      const deHoy = ventas.filter((v) => v.fechaUnix >= inicio && v.fechaUnix <= inicio + 86399).map((v) => v.ventaId);

      await elegirRango(pg, hoy, hoy);
      await pg.locator('[data-buscador="tabla"], [data-buscador="sin-resultados"]').first().waitFor();
      await esperarQue(async () => (await pg.textContent('[data-buscador="resumen"]')) !== 'Buscando...');
      const mostradas = await pg.locator('[data-buscador="tabla"] [data-item]').evaluateAll((es) => es.map((e) => e.dataset.item));
      if (deHoy.length <= 50) for (const id of deHoy) assert.ok(mostradas.includes(id), `${id} is listed`);
      else assert.equal(mostradas.length, 50);
      const [a, m, d] = hoy.split('-');
      const fechas = await pg.locator('[data-buscador="tabla"] [data-item] td:first-child').allTextContents();
      for (const f of fechas) assert.ok(f.startsWith(`${d}/${m}/${a}`), f);
      assert.match(await pg.textContent('[data-buscador="resumen"]'), /^Página 1 de \d+ · \d+ registros$/);
      if (mostradas.length) {
        await pg.locator('[data-buscador="tabla"] [data-accion="ver"]').first().click();
        const detalle = pg.locator('[data-ventana="detalle"]');
        await detalle.waitFor();
        assert.equal(await detalle.locator('[data-detalle="id"]').textContent(), mostradas[0]);
        await detalle.getByRole('button', { name: 'CERRAR', exact: true }).click();
      }
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });

  test('an inverted range is refused with its text; a single date is searched', async () => {
    const p = await abrirPagina(navegador, {});
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'buscador');
      assert.equal(await pg.textContent('[data-buscador="vacio"]'), 'Escriba el nombre de la deuda o elija un filtro para buscar en todo el historial.');
      const ahora = Date.now();
      await elegirRango(pg, fechaCaracas(1, ahora), fechaCaracas(0, ahora));
      await pg.locator('[data-buscador="error"]').waitFor();
      assert.equal(await pg.textContent('[data-buscador="error"]'), INVERTIDO);
      await pg.fill('[data-buscador="desde"]', '');
      await pg.locator('[data-buscador="tabla"], [data-buscador="sin-resultados"]').first().waitFor();
      assert.equal(await pg.locator('[data-buscador="error"]').count(), 0);
    } finally {
      await p.cerrar();
    }
  });
});

const item = (id, extra = {}) => ({
  id, canal: 'venta_directa', operador: 'Ana', abierta: false, aperturaUnix: 1773154800, cierreUnix: 1773154800,
  totalUsd: '3.00', totalBs: '120.75', metodos: [], ...extra,
});
const pagina = (items, extra = {}) => ({ total: items.length, pagina: 1, porPagina: 50, limiteAlcanzado: false, items, ...extra });

describe('search over a simulated back end', { skip: PUENTE_EXTERNO }, () => {
  test('one character asks nothing; the second searches 300 ms after the last key; Enter at once', async () => {
    const sim = backendListo({
      listar_operadores: () => [{ id: 'op-1', nombre: 'Ana', activo: true, creadoUnix: 1 }],
      listar_metodos_pago: () => [{ nombre: 'ZELLE', moneda: 'USD' }],
      buscar_historial: (a) => pagina([item(`r-${a.texto ?? 'x'}`)]),
    });
    // The typing delay runs on the page's clock, moved by the test.
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim, reloj: new Date('2026-03-10T15:00:00Z') });
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'buscador');
      const campo = pg.locator('[data-buscador="texto"]');
      await campo.pressSequentially('a');
      await pg.clock.runFor(450);
      await p.enCalma();
      assert.equal(sim.veces('buscar_historial'), 0);
      await campo.pressSequentially('b');
      await pg.clock.runFor(299);
      await p.enCalma();
      assert.equal(sim.veces('buscar_historial'), 0, 'not before 300 ms');
      await pg.clock.runFor(1);
      await esperarQue(() => sim.veces('buscar_historial') === 1, { mensaje: 'one search' });
      assert.deepEqual(sim.de('buscar_historial')[0].argumentos, { texto: 'ab', campoFecha: 'apertura', pagina: 1 });
      await pg.locator('[data-item="r-ab"]').waitFor();
      await campo.pressSequentially('c');
      await campo.press('Enter');
      await esperarQue(() => sim.veces('buscar_historial') === 2);
      await pg.clock.runFor(400);
      await p.enCalma();
      assert.equal(sim.veces('buscar_historial'), 2, 'Enter cancels the pending search');
      await pg.selectOption('[data-buscador="operador"]', 'Ana');
      await pg.selectOption('[data-buscador="metodo"]', 'ZELLE');
      await esperarQue(() => sim.veces('buscar_historial') === 4);
      assert.deepEqual(sim.de('buscar_historial')[3].argumentos, { texto: 'abc', campoFecha: 'apertura', operador: 'Ana', metodo: 'ZELLE', pagina: 1 });
      // A preset pressed again clears it.
      await pg.click('[data-preset="hoy"]');
      await pg.click('[data-preset="hoy"]');
      await esperarQue(() => sim.veces('buscar_historial') === 6);
      assert.equal(sim.de('buscar_historial')[4].argumentos.preset, 'hoy');
      assert.equal(sim.de('buscar_historial')[5].argumentos.preset, undefined);
      assert.equal(await pg.getAttribute('[data-preset="hoy"]', 'aria-pressed'), 'false');
    } finally {
      await p.cerrar();
    }
  });

  test('a slow answer to an earlier search never replaces the answer to a later one', async () => {
    // The earlier search is answered only once the later one is shown.
    let responderLe;
    const respuestaLe = new Promise((r) => {
      responderLe = r;
    });
    const sim = backendListo({
      buscar_historial: async (a) => {
        if (a.texto === 'le') await respuestaLe;
        return pagina([item(`r-${a.texto}`)]);
      },
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'buscador');
      const campo = pg.locator('[data-buscador="texto"]');
      await campo.fill('le');
      await campo.press('Enter');
      await campo.fill('len');
      await campo.press('Enter');
      await pg.locator('[data-item="r-len"]').waitFor();
      await esperarQue(() => sim.veces('buscar_historial') === 2);
      responderLe();
      await p.enCalma();
      assert.equal(await pg.locator('[data-item="r-le"]').count(), 0);
      assert.equal(await pg.locator('[data-item="r-len"]').count(), 1);
    } finally {
      await p.cerrar();
    }
  });

  test('pages, the debtor box, the limit, the badges and the detail window', async () => {
    const items = [
      item('deu-1', { canal: 'deuda_abierta', etiqueta: 'Taller Díaz', abierta: true, cierreUnix: undefined, metodos: [] }),
      item('liq-1', { canal: 'liquidacion_deuda', etiqueta: 'Taller Díaz', metodos: ['ZELLE', 'PAGO MOVIL'] }),
      item('x-1', { canal: 'otra_cosa', operador: undefined }),
    ];
    const sim = backendListo({
      buscar_historial: (a) =>
        a.pagina >= 3
          ? pagina([], { total: 120, pagina: a.pagina, limiteAlcanzado: true })
          : pagina(items, { total: 120, pagina: a.pagina, resumenDeudor: { abiertas: 1, saldoUsd: '10', historicoUsd: '50', totalDeudas: 2 } }),
      detalle_deuda: ({ ventaId }) => {
        if (ventaId !== 'deu-1') throw { message: 'registro inexistente', diagnosis: 'No se encontro el registro' };
        return {
          id: 'deu-1', nombre: 'Taller Hermanos Díaz', abierta: true, aperturaUnix: 1773154800, cierreUnix: null, totalUsd: '20',
          abonosUsd: '10', abonosBs: '0', saldoUsd: '10', nota: null,
          lineas: [{ sku: 'A', nombre: 'Aceite', cantidad: '2', precioUsd: '5', subtotalUsd: '10' }],
        };
      },
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'buscador');
      await pg.click('[data-tipo="deuda"]');
      await pg.locator('[data-buscador="tabla"]').waitFor();
      assert.equal(await pg.getAttribute('[data-tipo="deuda"]', 'aria-pressed'), 'true');
      assert.equal(await pg.textContent('[data-buscador="resumen"]'), 'Página 1 de 3 · 120 registros');
      assert.equal(await pg.textContent('[data-buscador="deudor"] p'), 'Deudor: 2 deudas · 1 abiertas');
      assert.equal(await pg.textContent('[data-buscador="deudor"] p:nth-child(2)'), 'Saldo pendiente: $10,00 · Histórico: $50,00');
      assert.deepEqual(await pg.locator('[data-insignia]').allTextContents(), ['DEUDA', 'LIQ. DEUDA', 'OTRA_COSA']);
      assert.equal(await pg.textContent('[data-item="x-1"] td:nth-child(3)'), '-');
      assert.equal(await pg.isDisabled('[data-buscador="anterior"]'), true);
      await pg.click('[data-buscador="siguiente"]');
      await esperarQue(async () => (await pg.textContent('[data-buscador="resumen"]')) === 'Página 2 de 3 · 120 registros');
      await pg.click('[data-buscador="siguiente"]');
      await pg.locator('[data-buscador="sin-resultados"]').waitFor();
      assert.equal(await pg.textContent('[data-buscador="sin-resultados"]'), 'Sin resultados para esa búsqueda.Acota por fecha para ver más resultados.');
      assert.deepEqual(sim.de('buscar_historial').map((l) => l.argumentos.pagina), [1, 2, 3]);

      // With the limit reached, "SIG." is inert even when more pages are counted.
      sim.manejadores.buscar_historial = () => pagina(items, { total: 500, pagina: 2, limiteAlcanzado: true });
      await pg.click('[data-tipo="liquidacion"]');
      await pg.locator('[data-buscador="pagina"]:text("· acota por fecha para ver más")').waitFor();
      assert.equal(await pg.isDisabled('[data-buscador="siguiente"]'), true);

      await pg.click('[data-item="deu-1"] [data-accion="ver"]');
      const v = pg.locator('[data-ventana="detalle"]');
      await v.waitFor();
      assert.equal(await v.locator('h2').textContent(), 'Taller Hermanos Díaz');
      assert.equal(await v.locator('[data-detalle="liquidacion"] p:nth-child(2)').textContent(), '-');
      assert.equal(await v.locator('[data-detalle="saldo"] p:nth-child(2)').textContent(), '$ 10,00 abonado · $ 10,00 pendiente');
      assert.ok((await v.locator('[data-detalle="consumos"]').textContent()).startsWith('Consumos (1)Aceite2$ 5,00$ 10,00'));
      await v.locator('[data-cerrar]').click();
      await pg.click('[data-item="liq-1"] [data-accion="ver"]');
      await v.waitFor();
      assert.equal(await v.locator('h2').textContent(), 'Taller Díaz', 'no detail: the label');
      assert.equal(await v.locator('[data-detalle="saldo"]').count(), 0);
      assert.equal(await v.locator('[data-detalle="metodos"]').textContent(), 'Métodos: ZELLE · PAGO MOVIL');
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });
});
