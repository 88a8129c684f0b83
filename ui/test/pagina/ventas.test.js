// The sales screen: the shift report as a CSV download, the sales outside
// shifts, the capped lists, the receipt and the book of voided sales.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, backendListo, esperarQue, lanzarNavegador, tasaInfo } from './arnes.js';
import { abrirPantalla, descargar, invocarEnPagina } from './ayudas_pantallas.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

const BOM = Buffer.from([0xef, 0xbb, 0xbf]);

describe('sales screen over the back end the page talks to', () => {
  test('a shift\'s CSV report downloads as jornada_{id}.csv, UTF-8 with BOM, quoted cells, CR LF', async () => {
    const p = await abrirPagina(navegador, {});
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'ventas');
      await pg.locator('[data-ventas="pagina"]').or(pg.locator('[data-vista="ventas"] p:text("No hay jornadas registradas en el sistema.")')).waitFor();
      if ((await pg.locator('[data-accion="csv"]').count()) === 0) {
        await invocarEnPagina(pg, 'abrir_jornada', { operador: 'Prueba', operadores: ['Prueba'] });
        await abrirPantalla(pg, 'ventas');
      }
      const fila = pg.locator('[data-jornada-fila]:not([data-jornada-fila="JOR-SIN-TURNO"])').first();
      await fila.waitFor();
      const id = await fila.getAttribute('data-jornada-fila');
      const { nombre, bytes } = await descargar(pg, () => fila.locator('[data-accion="csv"]').click());
      assert.equal(nombre, `jornada_${id}.csv`);
      assert.deepEqual(bytes.subarray(0, 3), BOM);
      const texto = bytes.subarray(3).toString('utf8');
      assert.ok(texto.startsWith(`"INFORME DE JORNADA","${id}"\r\n"Estado","`), texto.slice(0, 80));
      assert.ok(texto.includes('\r\n"TICKETS DE LA JORNADA"\r\n'));
      assert.equal(texto.replaceAll('\r\n', '').includes('\n'), false, 'every row ends with CR LF');
      for (const fila of texto.split('\r\n').filter(Boolean)) assert.match(fila, /^"(?:[^"]|"")*"(?:,"(?:[^"]|"")*")*$/, fila);
      // Clicking CSV does not open or close the row.
      assert.equal(await fila.locator('[data-fila-detalle]').count(), 0);
      // The shift's rate in the es-VE form, in the report and on screen ("Bs. 36,50", never "36.50").
      const esVE = /^Bs\. \d{1,3}(?:\.\d{3})*,\d{2,}$/;
      const [, tasaCsv] = texto.split('\r\n').find((f) => f.startsWith('"Tasa apertura"')).match(/^"Tasa apertura","(.*)"$/);
      assert.match(tasaCsv, esVE);
      await fila.locator('[data-fila-cabeza]').click();
      const tasaPantalla = await fila.locator('[data-fila-detalle] div:has(> p:text-is("Tasa apertura")) > p').nth(1).textContent();
      assert.equal(tasaPantalla, tasaCsv);
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });
});

const INICIO = 1773147600; // 10/03/2026 09:00:00 at Caracas
const jornada = (id, inicio, fin, extra = {}) => ({
  id,
  estado: fin ? 'cerrada' : 'abierta',
  inicioUnix: inicio,
  finUnix: fin,
  operadorInicial: 'Ana',
  operadorActual: 'Ana',
  operadoresActivos: ['Ana'],
  operadoresRelevo: ['Ana'],
  tasaInicio: '40.2500',
  tasaFin: fin ? '41.0000' : null,
  ventasTotalUsd: '10.00',
  ventasTotalBs: '402.50',
  ticketsEmitidos: 1,
  vueltoPagadoBs: '0',
  vueltoRetenidoBs: '0',
  deudasLiquidadasUsd: '0',
  entradasStockReg: 0,
  mermasStockReg: 2,
  cambiosPrecioReg: 0,
  checksumSha256: fin ? 'c'.repeat(64) : null,
  ...extra,
});
const ticket = (ventaId, fechaUnix, extra = {}) => ({
  ventaId,
  lineas: [{ sku: 'A-1', nombre: 'Harina', cantidad: '2', precioUsd: '1.50', tasaBloqueada: '40.25', subtotalUsd: '3.00', subtotalBs: '120.75', modoVenta: 'unidad' }],
  totalUsd: '3.00',
  totalBs: '120.75',
  montoRecibidoBs: '130',
  vueltoBs: '9.25',
  tasaDelDia: '40.2500',
  canal: 'VENTA DIRECTA',
  operador: 'Ana',
  fechaUnix,
  ...extra,
});

function backendVentas(estado, extra = {}) {
  return backendListo(
    {
      obtener_jornada_actual: () => estado.actual ?? null,
      listar_historico_jornadas: () => estado.historial ?? [],
      listar_ventas: () => estado.tickets ?? [],
      listar_anulaciones: () => estado.anulaciones ?? [],
      ...extra,
    },
    { tasa: tasaInfo({ valor: '40.25' }) },
  );
}

describe('sales screen over a simulated back end', { skip: PUENTE_EXTERNO }, () => {
  test('inside the program: a formula never starts a cell, quotes are doubled, the shell\'s notice is shown', async () => {
    const actual = jornada('JOR-20260310-ABC123', INICIO, null, { operadoresRelevo: ['=HYPERLINK("http://x")', 'Luis "Lucho"'] });
    const estado = { actual, historial: [actual], tickets: [ticket('v-1', INICIO + 60, { operador: '@SUM(A1)' })] };
    const p = await abrirPagina(navegador, { origen: 'programa', backend: backendVentas(estado) });
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'ventas');
      const fila = pg.locator('[data-jornada-fila="JOR-20260310-ABC123"]');
      await fila.waitFor();
      const { nombre, bytes } = await descargar(pg, () => fila.locator('[data-accion="csv"]').click());
      assert.equal(nombre, 'jornada_JOR-20260310-ABC123.csv');
      const filas = bytes.subarray(3).toString('utf8').split('\r\n');
      assert.equal(filas[5], '"Operadores","\'=HYPERLINK(""http://x"") / Luis ""Lucho"""');
      assert.equal(filas[16], '"Tasa cierre","-"');
      assert.match(filas.find((f) => f.startsWith('"v-1"')), /,"'@SUM\(A1\)",/);
      assert.equal(await pg.locator('[data-toast]').count(), 0, 'no notice before the shell reports');

      await pg.evaluate(() =>
        window.dispatchEvent(new CustomEvent('descarga_guardada', { detail: { archivo: 'jornada_JOR-20260310-ABC123.csv', ruta: '/home/ana/Descargas/jornada_JOR-20260310-ABC123.csv' } })),
      );
      await pg.locator('[data-toast="success"]:has-text("Archivo jornada_JOR-20260310-ABC123.csv guardado en: /home/ana/Descargas/jornada_JOR-20260310-ABC123.csv")').waitFor();
      await pg.evaluate(() =>
        window.dispatchEvent(new CustomEvent('descarga_fallida', { detail: { archivo: 'jornada_X.csv', error: 'Disco lleno' } })),
      );
      await pg.locator('[data-toast="error"]:has-text("No se pudo guardar jornada_X.csv: Disco lleno")').waitFor();
    } finally {
      await p.cerrar();
    }
  });

  test('sales outside shifts: their row first, in the totals; the search; the receipt of a kept change', async () => {
    const actual = jornada('JOR-B', INICIO, null, { ventasTotalUsd: '3.00', ticketsEmitidos: 1 });
    const cerrada = jornada('JOR-A', INICIO - 86400, INICIO - 3600, { operadorActual: 'Caja Luis', operadoresRelevo: [] });
    const estado = {
      actual,
      historial: [actual, cerrada],
      tickets: [
        ticket('en-b', INICIO + 60, { estadoVuelto: 'RETENIDO', pagos: [{ metodo: 'PAGO MOVIL', moneda: 'BS', montoUsd: '3.23', montoBs: '130', tasaCambio: '40.25', referencia: '0042' }] }),
        ticket('fuera', INICIO - 1800, { operador: 'Caja Pedro', totalUsd: '5.00', totalBs: '201.25' }),
        ticket('sin-hora', 0, { fechaHora: '10/03/2026 08:00', operador: '', totalUsd: '1.00', totalBs: '40.25' }),
      ],
    };
    const p = await abrirPagina(navegador, { origen: 'programa', backend: backendVentas(estado) });
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'ventas');
      await pg.locator('[data-jornada-fila]').first().waitFor();
      assert.deepEqual(await pg.locator('[data-jornada-fila]').evaluateAll((es) => es.map((e) => e.dataset.jornadaFila)), ['JOR-SIN-TURNO', 'JOR-B', 'JOR-A']);
      assert.equal(await pg.textContent('[data-cifra="facturado"] [data-cifra-valor]'), '$ 19,00');
      assert.equal(await pg.textContent('[data-cifra="tickets"] [data-cifra-valor]'), '4');
      assert.equal(await pg.textContent('[data-ventas="fuera-de-turno"]'), '2 Fuera de Turno');
      assert.equal(await pg.textContent('[data-ventas="jornadas"]'), '2 Jornadas');
      assert.equal(await pg.locator('[data-ventas="limite"]').count(), 0);

      const huerfanos = pg.locator('[data-jornada-fila="JOR-SIN-TURNO"]');
      await huerfanos.locator('[data-fila-cabeza]').click();
      const detalle = huerfanos.locator('[data-fila-detalle]');
      await detalle.waitFor();
      assert.ok((await detalle.textContent()).includes('Tickets fuera de turno (2)'));
      assert.ok((await detalle.textContent()).includes('Sin Operador Registrado (1 tkt)'));
      assert.deepEqual(await detalle.locator('[data-ticket]').evaluateAll((es) => es.map((e) => e.dataset.ticket)), ['fuera', 'sin-hora']);

      await pg.fill('[data-ventas="buscar"]', 'caja');
      assert.deepEqual(await pg.locator('[data-jornada-fila]').evaluateAll((es) => es.map((e) => e.dataset.jornadaFila)), ['JOR-SIN-TURNO', 'JOR-A']);
      assert.deepEqual(await detalle.locator('[data-ticket]').evaluateAll((es) => es.map((e) => e.dataset.ticket)), ['fuera']);
      await pg.fill('[data-ventas="buscar"]', 'nadie-asi');
      await pg.locator('p:text("Sin jornadas ni ventas que coincidan con la busqueda.")').waitFor();
      await pg.fill('[data-ventas="buscar"]', '');

      await pg.locator('[data-jornada-fila="JOR-B"] [data-fila-cabeza]').click();
      const filaB = pg.locator('[data-jornada-fila="JOR-B"]');
      assert.ok((await filaB.textContent()).includes('Desglose por método de pago'));
      await filaB.locator('[data-ticket="en-b"] [data-accion="ver"]').click();
      const recibo = pg.locator('[data-ventana="recibo"]');
      await recibo.waitFor();
      assert.equal(await recibo.locator('[data-recibo="vuelto"] p').first().textContent(), 'Vuelto (Redondeo voluntario)');
      assert.ok((await recibo.textContent()).includes('Redondeo Voluntario (Ingreso del Negocio)'));
      assert.ok((await recibo.textContent()).includes('Tasa: Bs. 40,25 · Ref: 0042'));
      assert.equal(await recibo.locator('[data-recibo="total"] p').nth(1).textContent(), '$ 3,00 · Bs. 120,75');
      await recibo.getByRole('button', { name: 'CERRAR', exact: true }).click();
      assert.equal(await recibo.count(), 0);
    } finally {
      await p.cerrar();
    }
  });

  test('capped lists say so; older sales are not shown as sales outside shifts', async () => {
    const historial = Array.from({ length: 50 }, (_, i) => jornada(`JOR-${String(i).padStart(2, '0')}`, INICIO - i * 86400, INICIO - i * 86400 + 3600));
    const estado = {
      historial,
      tickets: Array.from({ length: 2000 }, (_, i) => ticket(`t-${i}`, INICIO - 60 * 86400 - i)),
    };
    const p = await abrirPagina(navegador, { origen: 'programa', backend: backendVentas(estado) });
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'ventas');
      const aviso = pg.locator('[data-ventas="limite"]');
      await aviso.waitFor();
      assert.deepEqual(await aviso.locator('p').allTextContents(), [
        'Se muestran las 50 jornadas más recientes: las anteriores no entran en estas sumas y los 2.000 tickets previos a ellas no se cuentan como ventas fuera de turno.',
        'Se leen las 2.000 ventas más recientes: los tickets anteriores no aparecen en el detalle de sus jornadas.',
      ]);
      assert.equal(await pg.locator('[data-jornada-fila="JOR-SIN-TURNO"]').count(), 0);
      assert.equal(await pg.locator('[data-ventas="fuera-de-turno"]').count(), 0);
      assert.equal(await pg.textContent('[data-cifra="tickets"] [data-cifra-valor]'), '50');
      assert.equal(await pg.textContent('[data-ventas="pagina"]'), 'Pagina 1 de 3 · 50 jornadas');
      await pg.click('[data-ventas="siguiente"]');
      await pg.click('[data-ventas="siguiente"]');
      assert.equal(await pg.textContent('[data-ventas="pagina"]'), 'Pagina 3 de 3 · 50 jornadas');
      assert.equal(await pg.isDisabled('[data-ventas="siguiente"]'), true);
    } finally {
      await p.cerrar();
    }
  });

  test('the book of voided sales, and its failure', async () => {
    const estado = {
      anulaciones: [
        { id: 'a1', ventaId: 'v-9', etiqueta: 'Mesa 2', totalUsd: '4.5', totalBs: '181.13', fechaAnulacionUnix: INICIO + 120, jornadaId: 'JOR-B', operador: 'Ana', motivo: 'ERROR OPERATIVO', firmaSha256: 'f' },
        { id: 'a2', ventaId: 'v-8', etiqueta: '', totalUsd: '1', totalBs: '40.25', fechaAnulacionUnix: INICIO + 60, jornadaId: null, operador: null, motivo: null, firmaSha256: 'f' },
      ],
    };
    let falla = false;
    const sim = backendVentas(estado, {
      listar_anulaciones: () => {
        if (falla) throw { message: 'fallo', diagnosis: 'Disco' };
        return estado.anulaciones;
      },
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'ventas');
      await pg.click('[data-ventas="anuladas"]');
      const libro = pg.locator('[data-ventana="anuladas"]');
      await libro.waitFor();
      assert.equal(await libro.locator('h2').textContent(), 'LIBRO DE ANULACIONES (2)');
      const segunda = await libro.locator('[data-anulacion="v-8"]').textContent();
      assert.ok(segunda.includes('Turno: -') && segunda.includes('Operador: - · Motivo: -'), segunda);
      assert.ok((await libro.locator('[data-anulacion="v-9"]').textContent()).includes('10/03/2026, 09:02:00 · Turno: JOR-B'));
      assert.deepEqual(sim.de('listar_anulaciones').map((l) => l.argumentos), [{}]);
      await libro.locator('[data-cerrar]').click();
      falla = true;
      await pg.click('[data-ventas="anuladas"]');
      await pg.locator('[data-aviso="error"]:has-text("No se pudo cargar el libro de anulaciones: {message:fallo,diagnosis:Disco}")').waitFor();
      await esperarQue(async () => (await libro.count()) === 0);
    } finally {
      await p.cerrar();
    }
  });
});
