// The owner panel: the best sellers' chart and its legend, the KPI cards, the
// backups, the date diagnosis and the settings kept there.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, backendListo, esperarQue, lanzarNavegador, tasaInfo } from './arnes.js';
import { abrirPantalla, fechaCaracas } from './ayudas_pantallas.js';
import { COLORES, geometriaTorta } from '../../src/vistas/panel_grafico.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

/** A back end with an owner panel to show; `figuras` is read at every load. */
function backendPanel(estado, extra = {}) {
  return backendListo(
    {
      datos_panel: () => estado.figuras,
      listar_respaldos: () => estado.respaldos ?? [],
      listar_ventas: () => estado.ventas ?? [],
      listar_productos: () => estado.productos ?? [],
      listar_categorias: () => [],
      obtener_jornada_actual: () => estado.jornada ?? null,
      listar_operadores: () => estado.operadores ?? [],
      listar_metodos_pago: () => [{ nombre: 'ZELLE', moneda: 'USD' }],
      obtener_semaforo_stock: () => ({ rojoMax: 5, amarilloMax: 15 }),
      ...extra,
    },
    { tasa: tasaInfo({ valor: '40.25' }) },
  );
}

const tres = [
  { nombre: 'Harina PAN', cantidad: '5', totalUsd: '7.50' },
  { nombre: 'Arroz', cantidad: '3', totalUsd: '3.90' },
  { nombre: 'Queso llanero', cantidad: '2' },
];

describe('owner panel over a simulated back end', { skip: PUENTE_EXTERNO }, () => {
  test('the chart of three products: slices of the geometry, legend, total, by revenue', async () => {
    const estado = { figuras: { ventas24hUsd: '100', ventas24hBs: '4025', tickets24h: 4, gananciaNetaUsd: '20', topProductos: tres } };
    const p = await abrirPagina(navegador, { origen: 'programa', backend: backendPanel(estado) });
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'panel');
      const torta = pg.locator('[data-grafico="torta"]');
      await torta.waitFor();
      const porciones = async () =>
        torta.locator('path').evaluateAll((ps) => ps.map((e) => [e.getAttribute('d'), e.getAttribute('fill'), e.querySelector('title').textContent]));
      const esperado = geometriaTorta([5, 3, 2]).porciones;
      assert.deepEqual(await porciones(), [
        [esperado[0].camino, COLORES[0], 'Harina PAN: 50,0%'],
        [esperado[1].camino, COLORES[1], 'Arroz: 30,0%'],
        [esperado[2].camino, COLORES[2], 'Queso llanero: 20,0%'],
      ]);
      assert.match(esperado[0].camino, / A 85 85 0 0 1 /, 'half the circle is not the large arc');
      assert.equal(await torta.locator('path').first().getAttribute('stroke'), '#1E232A');
      assert.equal(await torta.locator('path').first().getAttribute('stroke-width'), '1.5');
      const leyenda = pg.locator('[data-grafico="leyenda"]');
      assert.deepEqual(await leyenda.locator('th').allTextContents(), ['Producto (3)', 'Volumen', 'Part.']);
      const filas = () => leyenda.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent).join(' | ')));
      assert.deepEqual(await filas(), ['Harina PAN | 5 un. | 50,0%', 'Arroz | 3 un. | 30,0%', 'Queso llanero | 2 un. | 20,0%']);
      assert.equal(await pg.textContent('[data-grafico="total"]'), 'Total: 10 un.');

      await pg.click('[data-criterio="ingreso"]');
      assert.equal(await pg.getAttribute('[data-criterio="ingreso"]', 'aria-pressed'), 'true');
      const porIngreso = geometriaTorta([7.5, 3.9, 17]).porciones;
      assert.deepEqual((await porciones()).map((x) => x[0]), porIngreso.map((x) => x.camino));
      assert.match(porIngreso[2].camino, / A 85 85 0 1 1 /, 'a slice past half takes the large arc');
      assert.deepEqual(await leyenda.locator('th').allTextContents(), ['Producto (3)', 'Ingresos', 'Part.']);
      assert.equal((await filas())[2], 'Queso llanero | $ 17,00 | 59,9%');
      assert.equal(await pg.textContent('[data-grafico="total"]'), 'Total: $ 28,40');

      // The net profit in Bs is the net profit shown, at the working rate.
      assert.equal(await pg.textContent('[data-kpi="neta"] [data-kpi-valor]'), '$ 20,00');
      assert.equal(await pg.textContent('[data-kpi="neta"] [data-kpi-secundario]'), 'Bs. 805,00');
      assert.equal(await pg.textContent('[data-indicador="promedio"] [data-indicador-valor]'), '$ 25,00');
      assert.equal(await pg.textContent('[data-indicador="demanda"] [data-indicador-valor]'), '7,5% ingresos');

      // One product is the whole circle; no products, the empty text.
      estado.figuras = { topProductos: [tres[0]] };
      await pg.click('#nav-actions-desktop [data-pantalla="panel"]');
      await esperarQue(async () => (await pg.locator('[data-grafico="torta"] circle').count()) === 1, { mensaje: 'full circle' });
      assert.equal(await pg.locator('[data-grafico="torta"] path').count(), 0);
      assert.equal(await pg.getAttribute('[data-grafico="torta"] circle', 'stroke-width'), '2');
      estado.figuras = { topProductos: [] };
      await pg.click('#nav-actions-desktop [data-pantalla="panel"]');
      await pg.locator('[data-grafico="vacio"]').waitFor();
      assert.equal(await pg.textContent('[data-grafico="vacio"]'), 'Aún no hay ventas registradas en este período.');
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });

  test('backups: badges by name, 24-hour dates, the real folder, verified only when the entry says so; "+ COPIA"', async () => {
    const respaldos = [
      { id: 'velmi_manual_1709611620', fecha: '2024-03-05 00:07', archivoNombre: 'velmi_manual_1709611620.backup', registros: 12, tamanoKb: 3, checksumSha256: 'a'.repeat(64) },
      { id: 'velmi_1709664300', fecha: '2024-03-05 13:45', archivoNombre: 'velmi_1709664300.backup', registros: 9, tamanoKb: 2, checksumSha256: 'b'.repeat(64), verificado: true },
    ];
    const estado = { figuras: {}, respaldos };
    const sim = backendPanel(estado, {
      crear_respaldo: () => {
        estado.respaldos = [{ ...respaldos[0], id: 'velmi_manual_2', archivoNombre: 'velmi_manual_2.backup', fecha: 'Ahora mismo' }, ...respaldos];
        return estado.respaldos[0];
      },
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'panel');
      const filas = pg.locator('[data-respaldos="lista"] [data-respaldo]');
      await filas.first().waitFor();
      assert.deepEqual(await filas.locator('[data-respaldo-tipo]').allTextContents(), ['MANUAL (DUEÑO)', 'AUTO (APERTURA)']);
      assert.deepEqual(await filas.locator('[data-respaldo-fecha]').allTextContents(), ['05/03/2024 · 00:07', '05/03/2024 · 13:45']);
      assert.deepEqual(await filas.locator('[data-respaldo-verificado]').allTextContents(), ['SIN VERIFICAR', 'VERIFICADO OK']);
      assert.ok((await filas.first().textContent()).includes(`SHA-256: ${'a'.repeat(16)}...`));
      await pg.click('[data-respaldos="crear"]');
      await pg.locator('[data-toast="success"]:has-text("Copia de respaldo generada exitosamente.")').waitFor();
      assert.equal(await filas.count(), 3);
      assert.equal(await pg.textContent('[data-respaldos="crear"]'), '+ COPIA');
    } finally {
      await p.cerrar();
    }
  });

  test('the shift box opens a shift with the active cashiers; thresholds and PIN', async () => {
    const estado = {
      figuras: {},
      operadores: [
        { id: 'op-1', nombre: 'Ana', activo: true, creadoUnix: 1 },
        { id: 'op-2', nombre: 'Luis', activo: false, creadoUnix: 1 },
        { id: 'op-3', nombre: 'Eva', activo: true, creadoUnix: 1 },
      ],
    };
    const sim = backendPanel(estado, {
      abrir_jornada: ({ operador, operadores }) => {
        estado.jornada = { id: 'JOR-1', estado: 'abierta', inicioUnix: 1773154800, operadorActual: operador, operadoresActivos: operadores, ventasTotalUsd: '0', ventasTotalBs: '0', ticketsEmitidos: 0 };
        return estado.jornada;
      },
      guardar_semaforo_stock: ({ rojoMax, amarilloMax }) => ({ rojoMax, amarilloMax }),
      cambiar_pin_dueno: ({ pinAnterior }) => {
        if (pinAnterior !== '1111') throw { message: 'pin incorrecto', diagnosis: 'La clave anterior no coincide' };
        return true;
      },
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'panel');
      await pg.locator('[data-jornada="abrir"]').waitFor();
      assert.equal(await pg.textContent('[data-jornada="estado"] p:nth-child(2)'), 'Jornada Cerrada');
      assert.equal(await pg.textContent('[data-jornada="cajeros"]'), 'Sin operador asignado');
      await pg.click('[data-jornada="abrir"]');
      await pg.locator('[data-toast="success"]:has-text("Jornada abierta exitosamente.")').waitFor();
      assert.deepEqual(sim.de('abrir_jornada').map((l) => l.argumentos), [{ operador: 'Ana', operadores: ['Ana', 'Eva'] }]);
      await pg.locator('[data-jornada="cerrar"]').waitFor();
      assert.equal(await pg.textContent('[data-jornada="cajeros"]'), 'Ana, Eva');
      assert.deepEqual(await pg.locator('[data-en-turno="si"]').evaluateAll((es) => es.map((e) => e.dataset.operador)), ['Ana', 'Eva']);

      await pg.fill('[data-semaforo="rojo"]', '15');
      await pg.click('[data-semaforo="guardar"]');
      await pg.locator('[data-toast="error"]:has-text("El umbral rojo debe ser estrictamente menor que el umbral amarillo.")').waitFor();
      await p.enCalma();
      assert.equal(sim.veces('guardar_semaforo_stock'), 0);
      await pg.fill('[data-semaforo="rojo"]', '');
      await pg.fill('[data-semaforo="amarillo"]', '30');
      await pg.click('[data-semaforo="guardar"]');
      await pg.locator('[data-semaforo="guardado"]:not(.hidden)').waitFor();
      assert.deepEqual(sim.de('guardar_semaforo_stock').map((l) => l.argumentos), [{ rojoMax: 5, amarilloMax: 30 }]);

      await pg.fill('[data-clave="actual"]', ' 9999 ');
      await pg.click('[data-clave="guardar"]');
      await esperarQue(async () => (await pg.textContent('[data-clave="estado"]')) === '{message:pin incorrecto,diagnosis:La clave anterior no coincide}', { mensaje: 'PIN error' });
      await pg.fill('[data-clave="actual"]', ' 1111 ');
      await pg.fill('[data-clave="nueva"]', ' 2468 ');
      await pg.click('[data-clave="guardar"]');
      await pg.locator('[data-clave="estado"]:text("Clave actualizada exitosamente. El panel requerirá esta nueva clave para ingresar.")').waitFor();
      assert.deepEqual(sim.de('cambiar_pin_dueno').at(-1).argumentos, { pinAnterior: '1111', pinNuevo: '2468' });

      // Closing: the shift's own totals and, per method, the sales since it
      // opened; then the close.
      Object.assign(estado.jornada, { ventasTotalUsd: '3', ventasTotalBs: '120.75', ticketsEmitidos: 1 });
      estado.ventas = [
        { ventaId: 'v1', fechaUnix: 1773154800 + 60, totalUsd: '3', totalBs: '120.75', pagos: [{ metodo: 'ZELLE', montoUsd: '3', montoBs: '0' }] },
        { ventaId: 'v0', fechaUnix: 1773154800 - 60, totalUsd: '9', totalBs: '362.25' },
      ];
      sim.manejadores.listar_redondeos = () => [];
      sim.manejadores.cerrar_jornada = () => {
        const cerrada = { ...estado.jornada, estado: 'cerrada', ventasTotalUsd: '3', ventasTotalBs: '120.75' };
        estado.jornada = null;
        return cerrada;
      };
      await pg.locator('[data-jornada="cerrar"]').waitFor();
      await pg.click('[data-jornada="cerrar"]');
      const resumen = pg.locator('[data-dialogo]');
      await resumen.waitFor();
      const texto = await resumen.textContent();
      for (const parte of ['$ 3,00', 'Bs. 120,75', 'ZELLE', '1 comprobante', 'Ana, Eva']) assert.ok(texto.includes(parte), parte);
      await resumen.getByRole('button', { name: 'CONFIRMAR CIERRE DEFINITIVO' }).click();
      await pg.locator('[data-toast="success"]:has-text("Jornada cerrada. Total: $3,00 USD (Bs. 120,75)")').waitFor();
      await pg.locator('[data-jornada="abrir"]').waitFor();
      assert.equal(sim.veces('cerrar_jornada'), 1);
    } finally {
      await p.cerrar();
    }
  });
});

describe('owner panel over the back end the page talks to', () => {
  test('the date diagnosis: an inverted range is refused; a day counts its sales; REINICIAR', async () => {
    const p = await abrirPagina(navegador, {});
    const pg = p.pagina;
    try {
      await abrirPantalla(pg, 'panel');
      await pg.locator('[data-trx="insignia"]:text("transacciones registradas")').waitFor();
      await pg.click('[data-fecha="diagnosticar"]');
      assert.equal(await pg.textContent('[data-fecha="estado"]'), 'Selecciona una fecha Desde o Hasta para iniciar el diagnóstico.');
      // One reading of the clock for every date of the test, whatever midnight it meets.
      const ahora = Date.now();
      await pg.fill('[data-fecha="desde"]', fechaCaracas(1, ahora));
      await pg.fill('[data-fecha="hasta"]', fechaCaracas(0, ahora));
      await pg.click('[data-fecha="diagnosticar"]');
      assert.equal(await pg.textContent('[data-fecha="estado"]'), 'Rango inválido: la fecha "Desde" es posterior a la fecha "Hasta".');

      await pg.fill('[data-fecha="desde"]', '');
      await pg.click('[data-fecha="diagnosticar"]');
      const estado = await pg.textContent('[data-fecha="estado"]');
      const [a, m, d] = fechaCaracas(0, ahora).split('-');
      assert.match(estado, new RegExp(`^Diagnóstico activo \\(Inicio al ${d}/${m}/${a}\\): (\\d+) transacciones registradas$`));
      const n = Number(/: (\d+) trans/.exec(estado)[1]);
      assert.ok((await pg.textContent('[data-trx="insignia"]')).startsWith(`${n} transacciones en rango`));
      assert.equal(await pg.textContent('[data-kpi="ventas"] [data-kpi-valor]') !== null, true);
      assert.equal(await pg.getAttribute('[data-rango="24H"]', 'aria-pressed'), 'false');

      await pg.click('[data-fecha="reiniciar"]');
      assert.equal(await pg.getAttribute('[data-rango="24H"]', 'aria-pressed'), 'true');
      assert.equal(await pg.inputValue('[data-fecha="hasta"]'), '');
      assert.ok(await pg.locator('[data-fecha="estado"]').evaluate((e) => e.classList.contains('hidden')));
      assert.match(await pg.textContent('[data-trx="insignia"]'), /^\d+ transacciones registradas/);
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });
});
