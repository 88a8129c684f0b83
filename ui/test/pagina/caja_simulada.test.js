// The till over a simulated back end behind the program's bridge: what the
// charge sends, a failed charge and its retry, a failed reload after a
// recorded charge, a rate of 0 that is never locked, quick entry by code,
// closing the shift with open accounts, and a write button that waits for
// its answer.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, backendListo, esperarQue, lanzarNavegador, tasaInfo } from './arnes.js';
import { abrirCobro, leerAtencion, linea, tocar } from './caja_apoyo.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

const PRODUCTOS = [
  { sku: 'XAB-1', nombre: 'AB grande', precioUsd: '2.00', impuestoPct: '0', stock: '10', capacidades: 1, unidad: 'un' },
  { sku: 'AB', nombre: 'Jugo', precioUsd: '1.25', impuestoPct: '0', stock: '10', capacidades: 1, unidad: 'un' },
];
const JORNADA = {
  id: 'JOR-20260310-ABC123', estado: 'abierta', inicioUnix: 1773147600, finUnix: null, operadorInicial: 'Ana', operadorActual: 'Ana',
  operadoresActivos: ['Ana'], operadoresRelevo: ['Ana'], tasaInicio: '40.25', tasaFin: null, ventasTotalUsd: '0', ventasTotalBs: '0',
  ticketsEmitidos: 0, vueltoPagadoBs: '0', vueltoRetenidoBs: '0', deudasLiquidadasUsd: '0', entradasStockReg: 0, mermasStockReg: 0,
  cambiosPrecioReg: 0, checksumSha256: null,
};

function tienda({ tasa = '40.256', extra = {} } = {}) {
  const estado = { ventas: [], fallarCatalogo: false };
  const sim = backendListo(
    {
      listar_productos: () => {
        if (estado.fallarCatalogo) throw { message: 'error db', diagnosis: 'x' };
        return PRODUCTOS;
      },
      obtener_jornada_actual: () => JORNADA,
      listar_metodos_pago: () => [{ nombre: 'BIOPAGO', moneda: 'BS' }, { nombre: 'ZELLE', moneda: 'USD' }],
      previsualizar_cobro: ({ items, tasaCobro }) => {
        const t = Number(tasaCobro ?? '36.5049');
        const usd = items.reduce((s, i) => s + Number(PRODUCTOS.find((p) => p.sku === i.sku).precioUsd) * Number(i.cantidad), 0);
        return { totalUsd: usd.toFixed(2), totalBs: (usd * t).toFixed(4), tasaAplicada: String(tasaCobro ?? '36.5049') };
      },
      registrar_venta: (a) => {
        const ticket = { ventaId: `v-${estado.ventas.length + 1}`, lineas: [], totalUsd: '1.25', totalBs: '50.33', montoRecibidoBs: a.montoRecibidoBs, vueltoBs: '0', tasaDelDia: a.tasaCobro ?? '40.25', estadoVuelto: 'SIN_VUELTO', canal: 'VENTA DIRECTA', fechaUnix: 1773151200 };
        estado.ventas.push(ticket);
        return ticket;
      },
      ...extra,
    },
    { tasa: tasaInfo({ valor: tasa }) },
  );
  return { sim, estado };
}

async function abrir(sim) {
  const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
  await p.pagina.locator('[data-producto="AB"]').waitFor();
  await p.pagina.locator('[data-caja="cajero"][data-estado="abierto"]').waitFor();
  return p;
}

describe('till over a simulated back end', { skip: PUENTE_EXTERNO }, () => {
  test('the charge sends the cart, the payments, the locked rate to two decimals and a new key per click; a refusal keeps everything for a retry', async () => {
    let rechazar = true;
    const { sim, estado } = tienda({
      extra: {
        registrar_venta: (a) => {
          if (rechazar) {
            rechazar = false;
            throw { message: 'monto insuficiente', diagnosis: 'El pago recibido no cubre el total en bolivares' };
          }
          estado.fallarCatalogo = true;
          return { ventaId: 'v-1', lineas: [], totalUsd: '1.25', totalBs: '50.33', montoRecibidoBs: a.montoRecibidoBs, vueltoBs: '0', tasaDelDia: '40.26', estadoVuelto: 'SIN_VUELTO', fechaUnix: 1 };
        },
      },
    });
    const p = await abrir(sim);
    const pg = p.pagina;
    try {
      await tocar(pg, 'AB');
      const v = await abrirCobro(pg);
      assert.equal(sim.de('previsualizar_cobro')[0].argumentos.tasaCobro, '40.26');
      await v.locator('[data-pago="confirmar"]').click();
      await v.locator('[data-pago="error"]:not(:empty)').waitFor();
      assert.equal(await v.locator('[data-pago="error"]').textContent(), '{message:monto insuficiente,diagnosis:El pago recibido no cubre el total en bolivares}');
      assert.equal(await v.locator('[data-pago="confirmar"]').textContent(), 'CONFIRMAR COBRO');
      await v.locator('[data-pago="confirmar"]').click();
      // The sale is recorded: its ticket shows although the catalogue reload after it fails.
      await pg.locator('[data-ventana="exito"]').waitFor();
      const [primera, segunda] = sim.de('registrar_venta').map((l) => l.argumentos);
      assert.deepEqual(primera.items, [{ sku: 'AB', cantidad: '1', modoVenta: 'unidad' }]);
      assert.equal(primera.tasaCobro, '40.26');
      assert.equal(primera.montoRecibidoBs, '50.33');
      assert.deepEqual(primera.pagos, [{ metodo: 'BIOPAGO', moneda: 'BS', montoUsd: '1.25', montoBs: '50.33' }]);
      assert.deepEqual(primera.resolucionVuelto, { estado: 'SIN_VUELTO' });
      assert.match(primera.idempotencyKey, /^sale-\d+-[0-9a-z]{1,6}$/);
      assert.notEqual(primera.idempotencyKey, segunda.idempotencyKey);
      assert.equal(await pg.locator('[data-caja="vacio"]').count(), 1);
    } finally {
      await p.cerrar();
    }
  });

  test('a working rate of 0 is never locked: the preview\'s rate, rounded, prices the window and the charge', async () => {
    const { sim } = tienda({ tasa: '0' });
    const p = await abrir(sim);
    const pg = p.pagina;
    try {
      await tocar(pg, 'AB');
      assert.equal(await pg.locator('[data-caja="tasa-ticket"]').textContent(), '');
      assert.equal(await pg.locator('[data-caja="total-bs"]').textContent(), 'Bs. 0,00');
      const v = await abrirCobro(pg);
      assert.deepEqual(sim.de('previsualizar_cobro').map((l) => l.argumentos.tasaCobro), [undefined, '36.50']);
      assert.equal(await v.locator('[data-pago="tasa"]').textContent(), 'Bs. 36,50');
      await v.locator('[data-pago="confirmar"]').click();
      await pg.locator('[data-ventana="exito"]').waitFor();
      assert.equal(sim.de('registrar_venta')[0].argumentos.tasaCobro, '36.50');
    } finally {
      await p.cerrar();
    }
  });

  test('Enter takes the product whose code is the search text first, else the first of the page, and clears the search', async () => {
    const { sim } = tienda();
    const p = await abrir(sim);
    const pg = p.pagina;
    try {
      const buscar = pg.locator('[data-caja="buscar"]');
      await buscar.fill('ab');
      await buscar.press('Enter');
      await linea(pg, 'AB').waitFor();
      assert.equal(await buscar.inputValue(), '');
      assert.equal(await pg.locator('[data-linea="XAB-1|unidad"]').count(), 0);
      await buscar.fill('gran');
      await buscar.press('Enter');
      await linea(pg, 'XAB-1').waitFor();
      await buscar.fill('nada');
      await buscar.press('Enter');
      assert.equal(await pg.locator('[data-linea]').count(), 2);
    } finally {
      await p.cerrar();
    }
  });

  test('closing the shift converts only the accounts that are not debts, asking for the holder again on an empty answer', async () => {
    let cerrar = 0;
    const { sim } = tienda({
      extra: {
        listar_ventas: () => [],
        listar_redondeos: () => [],
        cerrar_jornada: () => {
          cerrar += 1;
          if (cerrar === 1) throw { message: '1 cuentas activas abiertas', diagnosis: 'Pase las cuentas a deuda (o liquide) antes de cerrar la jornada' };
          return { ...JORNADA, estado: 'cerrada', ventasTotalUsd: '0', ventasTotalBs: '0' };
        },
        listar_cuentas: () => [
          { ventaId: 'd-1', etiqueta: 'Taller', tipo: 'deuda', cliente: 'Luis', consumos: [] },
          { ventaId: 'c-1', etiqueta: 'Mesa 1', tipo: 'activa', consumos: [] },
        ],
        convertir_cuenta_a_deuda: () => ({}),
      },
    });
    const p = await abrir(sim);
    const pg = p.pagina;
    try {
      await pg.click('[data-caja="historial"]');
      await pg.locator('[data-ventana="historial-turno"]').waitFor();
      await pg.click('[data-turno="cerrar"]');
      await pg.click('[data-dialogo] button:text("CONFIRMAR CIERRE DEFINITIVO")');
      const responder = async (pregunta, texto) => {
        const d = pg.locator('[data-dialogo]', { hasText: pregunta });
        await d.waitFor();
        const este = await d.elementHandle();
        await d.locator('input').fill(texto);
        await d.locator('button:text("ACEPTAR")').click();
        await este.waitForElementState('hidden');
      };
      await responder('Titular responsable de la cuenta "Mesa 1"', '   ');
      await responder('Titular responsable de la cuenta "Mesa 1"', 'Ana');
      await responder('Nota de compromiso para "Mesa 1" (opcional)', '');
      await esperarQue(() => cerrar === 2, { mensaje: 'second close' });
      assert.deepEqual(sim.de('convertir_cuenta_a_deuda').map((l) => l.argumentos), [{ ventaId: 'c-1', cliente: 'Ana' }]);
      await pg.locator('[data-toast="success"]:has-text("Turno cerrado. Total: $0,00 USD (Bs. 0,00)")').waitFor();
    } finally {
      await p.cerrar();
    }
  });

  test('a new payment method: GUARDAR stays disabled until the answer, which replaces the list', async () => {
    let soltar;
    const espera = new Promise((r) => (soltar = r));
    const { sim } = tienda({
      extra: {
        crear_metodo_pago: async ({ nombre, moneda }) => {
          await espera;
          return [{ nombre: 'BIOPAGO', moneda: 'BS' }, { nombre: 'ZELLE', moneda: 'USD' }, { nombre, moneda }];
        },
      },
    });
    const p = await abrir(sim);
    const pg = p.pagina;
    try {
      await tocar(pg, 'AB');
      const v = await abrirCobro(pg);
      await v.locator('[data-pago="crear-metodo"]').click();
      await v.locator('[data-metodo="nombre"]').fill('PAYPAL');
      await v.locator('[data-metodo="guardar"]').click();
      await esperarQue(() => sim.veces('crear_metodo_pago') === 1, { mensaje: 'the create call' });
      assert.equal(await v.locator('[data-metodo="guardar"]').isDisabled(), true);
      await v.locator('[data-metodo="guardar"]').click({ force: true });
      soltar();
      await v.locator('[data-pago="metodos"]').waitFor({ state: 'detached' });
      assert.equal(sim.veces('crear_metodo_pago'), 1);
      assert.deepEqual(sim.de('crear_metodo_pago')[0].argumentos, { nombre: 'PAYPAL', moneda: 'USD' });
      assert.equal(await v.locator('option[value="USD|PAYPAL"]').count(), 1);
    } finally {
      await p.cerrar();
    }
  });

  test('a preview refusal shows its text in the Atencion window and opens no payment window', async () => {
    const { sim } = tienda({
      extra: { previsualizar_cobro: () => { throw { message: 'stock insuficiente: disponible 2, solicitado 3', diagnosis: 'Regla de negocio violada' }; } },
    });
    const p = await abrir(sim);
    const pg = p.pagina;
    try {
      await tocar(pg, 'AB');
      await pg.click('[data-caja="cobrar"]');
      assert.equal(await leerAtencion(pg), '{message:stock insuficiente: disponible 2, solicitado 3,diagnosis:Regla de negocio violada}');
      assert.equal(await pg.locator('[data-ventana="cobro"]').count(), 0);
    } finally {
      await p.cerrar();
    }
  });
});
