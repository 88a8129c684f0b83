// The screens as a shop meets them in a day of use, over whatever back end
// the page talks to (the sample shop here, the program's back end through
// VELMORA_UI_BASE / VELMORA_UI_PUENTE=externo): a weighed quantity refused and
// shown in its unit, the till's search, the accounts' picker and money
// windows, the shift a settlement needs, the stock tab after a deletion and
// its quantities, the manual rate. Then, behind a simulated bridge, a refresh
// of the rate that fails, the page's language and its dates; and the sample
// shop's own texts. Each screen touched is captured at both window sizes.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, backendListo, capturarAmbos, esperarQue, lanzarNavegador } from './arnes.js';
import { abrirPantalla, invocarEnPagina } from './ayudas_pantallas.js';
import { avisos, buscarEnDeposito, marcaUnica } from './inventario_apoyo.js';
import { abrirCobro, asegurarTurno, crearProducto, leerAtencion, linea, prepararCaja, stockDe, textoDe, tocar } from './caja_apoyo.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

async function conTienda(cuerpo, opciones = {}) {
  const p = await abrirPagina(navegador, opciones);
  try {
    await p.pagina.locator('#nav-actions-desktop [data-pantalla="caja"]').waitFor();
    await cuerpo(p.pagina);
    assert.deepEqual(p.errores, []);
  } finally {
    await p.cerrar();
  }
}

const toasts = (pg, tipo) => pg.locator(`#pila-toast-pantalla [data-toast="${tipo}"] p`);

describe('a day of use over the back end the page talks to', () => {
  test('till: a weighed quantity refused stays what the cart holds, in kg on the line, its refusal and its receipt; the search folds accents and takes every word', () =>
    conTienda(async (pg) => {
      await asegurarTurno(pg);
      const m = marcaUnica();
      const queso = await crearProducto(pg, { sku: `QSO-${m}`, nombre: `Queso Llanero ${m}`, precioUsd: '4.00', stock: '10', pesable: true });
      const maiz = await crearProducto(pg, { sku: `MAI-${m}`, nombre: `Maíz Cariaco ${m}`, precioUsd: '1.00', stock: '5' });
      const harina = await crearProducto(pg, { sku: `HAR-${m}`, nombre: `Harina PAN ${m}`, precioUsd: '1.50', stock: '5' });
      await prepararCaja(pg);

      const buscar = pg.locator('[data-caja="buscar"]');
      const encontrados = () => pg.locator('[data-caja="grilla"] [data-producto]').evaluateAll((es) => es.map((e) => e.dataset.producto));
      for (const [texto, skus] of [[`maiz ${m}`, [maiz]], [`MAÍZ cariaco ${m.toLowerCase()}`, [maiz]], [`pan harina ${m}`, [harina]], [`harinapan ${m}`, []]]) {
        await buscar.fill(texto);
        await esperarQue(async () => JSON.stringify(await encontrados()) === JSON.stringify(skus), { mensaje: `search ${texto}` });
      }

      await tocar(pg, queso);
      const campo = linea(pg, queso).locator('[data-linea-cantidad]');
      assert.equal(await campo.inputValue(), '0.250');
      assert.equal(await linea(pg, queso).locator('[data-linea-unidad]').textContent(), 'kg');
      await campo.fill('12');
      await campo.blur();
      await pg.locator('[data-ventana="atencion"]').waitFor();
      await capturarAmbos(pg, 'uso-caja-rechazo');
      assert.match(await leerAtencion(pg), new RegExp(`^Stock insuficiente para Queso Llanero ${m}\\. Disponible: 10(\\.0+)? kg, Solicitado: 12 kg$`));
      assert.equal(await campo.inputValue(), '0.250', 'the field shows what the cart holds');
      assert.equal(await textoDe(pg, '[data-caja="total-usd"]'), '$ 1,00');

      await campo.fill('0.75');
      await campo.blur();
      await esperarQue(async () => (await textoDe(pg, '[data-caja="total-usd"]')) === '$ 3,00', { mensaje: 'the cart at 0.75 kg' });
      await capturarAmbos(pg, 'uso-caja-pesable');
      const v = await abrirCobro(pg);
      await v.locator('[data-pago="confirmar"]:not([disabled])').click();
      const exito = pg.locator('[data-ventana="exito"]');
      await exito.waitFor();
      const fila = exito.locator('tbody tr', { hasText: `Queso Llanero ${m}` });
      assert.ok((await fila.textContent()).includes('Venta por peso (kg)'));
      assert.match(await fila.locator('td').nth(1).textContent(), /^0,750? kg$/);
      await capturarAmbos(pg, 'uso-caja-recibo');
      await exito.locator('[data-exito="listo"]').click();
    }));

  test('accounts: the picker in kg and without a package that is none; part payment lines cleared; the settlement opens the till\'s shift window and ends in a toast', () =>
    conTienda(async (pg) => {
      await asegurarTurno(pg);
      const m = marcaUnica();
      const queso = await crearProducto(pg, { sku: `QSC-${m}`, nombre: `Queso Duro ${m}`, precioUsd: '6.00', stock: '10.25', pesable: true });
      const galleta = `GAL-${m}`;
      await invocarEnPagina(pg, 'crear_producto', {
        input: { sku: galleta, nombre: `Galletas ${m}`, precioUsd: '1.00', impuestoPct: '0', stockInicial: '30', pesable: false, perecedero: false, unidad: 'un', precioPaqueteUsd: '5.00', unidadesPorCaja: 6 },
      });
      const plato = await crearProducto(pg, { sku: `PLA-${m}`, nombre: `Plato ${m}`, precioUsd: '3.00', stock: '20' });
      const deuda = await invocarEnPagina(pg, 'abrir_cuenta', { etiqueta: `Taller ${m}`, tipo: 'deuda', cliente: `Taller ${m}`, nota: '' });
      await invocarEnPagina(pg, 'agregar_consumo', { ventaId: deuda.ventaId, sku: plato, cantidad: '2' });
      // No shift and no cashier: the accounts on the premises become debts so that the shift can close.
      for (const c of await invocarEnPagina(pg, 'listar_cuentas')) {
        if (c.tipo !== 'deuda') await invocarEnPagina(pg, 'convertir_cuenta_a_deuda', { ventaId: c.ventaId, cliente: c.cliente || c.etiqueta });
      }
      await invocarEnPagina(pg, 'cerrar_jornada');
      for (const o of await invocarEnPagina(pg, 'listar_operadores')) await invocarEnPagina(pg, 'eliminar_operador', { id: o.id });

      await abrirPantalla(pg, 'cuentas');
      await pg.fill('[data-cuentas="buscar"]', deuda.ventaId);
      await pg.click(`[data-cuenta-fila="${deuda.ventaId}"]`);
      await pg.locator(`[data-cuentas="detalle"][data-cuenta="${deuda.ventaId}"]`).waitFor();
      await pg.fill('[data-detalle="buscar-prod"]', m);
      const tarjeta = (sku) => pg.locator(`[data-detalle="productos"] [data-producto="${sku}"]`);
      await tarjeta(queso).waitFor();
      await tarjeta(queso).scrollIntoViewIfNeeded();
      assert.ok((await tarjeta(queso).textContent()).includes('10.25 kg'));
      assert.equal(await tarjeta(galleta).locator('[data-modo="paquete"]').count(), 0, 'a package price without a name and no box is no package');
      await capturarAmbos(pg, 'uso-cuentas');

      await pg.click('[data-detalle="abonar"]');
      const abono = pg.locator('[data-ventana="abono"]');
      await abono.waitFor();
      await abono.locator('[data-abono="metodo"]').selectOption('USD|DOL.CASH');
      await abono.locator('[data-abono="monto"]').fill('3');
      assert.notEqual(await abono.locator('[data-abono="valor-bs"]').textContent(), 'Bs. 0,00');
      await abono.locator('[data-abono="monto"]').fill('');
      assert.equal(await abono.locator('[data-abono="valor-bs"]').textContent(), 'Bs. 0,00');
      assert.equal(await abono.locator('[data-abono="computable"]').textContent(), '$0,00');
      assert.ok((await abono.locator('[data-abono="previa"]').textContent()).includes('$0.00 USD (Bs. 0.00)'));
      await capturarAmbos(pg, 'uso-cuentas-abono');
      await abono.getByRole('button', { name: 'VOLVER' }).click();

      await pg.click('[data-detalle="liquidar"]');
      const turno = pg.locator('[data-ventana="turno-requerido"]');
      await turno.waitFor();
      assert.ok((await turno.textContent()).includes('ABRIR TURNO EN CAJA'));
      await turno.getByText('No hay operadores registrados. Registra uno abajo para continuar.').waitFor();
      await turno.locator('[data-turno="abrir"]').click();
      const nadie = toasts(pg, 'error').filter({ hasText: 'Selecciona al menos un operador para abrir el turno.' });
      await nadie.waitFor();
      const cajera = `Carla ${m}`;
      await turno.locator('[data-operador-nuevo]').fill(cajera);
      await turno.locator('[data-operador-agregar]').click();
      await turno.locator(`label:has([data-operador="${cajera}"])`).getByText('Operador Activo').waitFor();
      assert.equal(await nadie.count(), 0, 'the refusal goes once a cashier is ticked');
      await capturarAmbos(pg, 'uso-cuentas-turno');
      await turno.locator('[data-turno="abrir"]').click();
      await toasts(pg, 'success').filter({ hasText: `Turno abierto exitosamente por ${cajera}.` }).waitFor();
      const cobro = pg.locator('[data-ventana="cobro"]');
      await cobro.waitFor();
      await cobro.locator('[data-pago="confirmar"]:not([disabled])').click();
      await toasts(pg, 'success').filter({ hasText: `Deuda Taller ${m} liquidada con éxito.` }).waitFor();
      await pg.locator(`[data-cuenta-fila="${deuda.ventaId}"]`).waitFor({ state: 'detached' });

      // A refusal of an empty name goes once the account opens.
      await pg.click('[data-cuentas="nueva-cuenta"]');
      const nueva = pg.locator('[data-ventana="nueva-cuenta"]');
      await nueva.locator('[data-nueva="crear"]').click();
      const vacia = toasts(pg, 'error').filter({ hasText: 'Debe ingresar un identificador válido para la cuenta.' });
      await vacia.waitFor();
      await nueva.locator('[data-nueva="nombre"]').fill(`Mesa ${m}`);
      await nueva.locator('[data-nueva="crear"]').click();
      await nueva.waitFor({ state: 'detached' });
      assert.equal(await vacia.count(), 0);
    }));

  test('stock tab: the chips count what is left after a deletion; a quantity it cannot take is refused, not changed', () =>
    conTienda(async (pg) => {
      const m = marcaUnica();
      const [categoria] = (await invocarEnPagina(pg, 'crear_categoria', { nombre: `Quesos ${m}` })).filter((c) => c.nombre === `Quesos ${m}`);
      const skus = [];
      for (const n of ['A', 'B']) {
        skus.push(`INV${n}-${m}`);
        await invocarEnPagina(pg, 'crear_producto', {
          input: { sku: `INV${n}-${m}`, nombre: `Queso ${n} ${m}`, precioUsd: '2.00', impuestoPct: '0', stockInicial: '10', pesable: false, perecedero: false, unidad: 'un', categoriaId: categoria.id },
        });
      }
      await abrirPantalla(pg, 'inventario');
      await pg.click('[data-pestana="stock"]');
      const chip = (id) => pg.locator(`[data-inv="chips"] [data-chip="${id}"]`);
      const todas = async () => Number(/\((\d+)\)/.exec(await chip('todas').textContent())[1]);
      const antes = await todas();
      assert.equal(await chip(categoria.id).textContent(), `Quesos ${m} (2)`);

      const tarjetas = await buscarEnDeposito(pg, m);
      await tarjetas.filter({ hasText: `Queso A ${m}` }).locator('[data-inv="eliminar"]').click();
      await pg.getByRole('button', { name: 'CONFIRMAR', exact: true }).click();
      await esperarQue(async () => (await chip(categoria.id).textContent()) === `Quesos ${m} (1)`, { mensaje: 'the category chip after the deletion' });
      assert.equal(await todas(), antes - 1);

      const tarjeta = tarjetas.filter({ hasText: `Queso B ${m}` });
      const cantidad = tarjeta.locator('[data-inv="cantidad"]');
      for (const [texto, aviso] of [['-5', 'La cantidad debe ser mayor a cero.'], ['999999', 'La cantidad máxima por movimiento es 9.999. Registre cantidades mayores en varios movimientos.']]) {
        await cantidad.fill(texto);
        assert.equal(await cantidad.inputValue(), texto, 'the field keeps what was typed');
        await tarjeta.locator('[data-accion="entrada"]').click();
        await avisos(pg, 'error').filter({ hasText: aviso }).waitFor();
      }
      await capturarAmbos(pg, 'uso-inventario-stock');
      assert.equal(Number(await stockDe(pg, skus[1])), 10, 'nothing was applied');
      await cantidad.fill('5');
      await tarjeta.locator('[data-accion="entrada"]').click();
      await esperarQue(async () => Number(await stockDe(pg, skus[1])) === 15, { mensaje: 'the entry of 5' });
    }));

  test('rate window: a manual rate with a comma and four decimals is taken as typed; one out of bounds is refused in Spanish under the field', () =>
    conTienda(async (pg) => {
      await pg.click('[data-tasa="valor"]');
      const ventana = pg.locator('[data-ventana="tasa"]');
      await ventana.waitFor();
      const campo = ventana.locator('[data-tasa="campo-manual"]');
      const error = ventana.locator('[data-tasa="error-manual"]');
      await campo.fill('-5');
      await ventana.getByRole('button', { name: 'MODIFICAR TASA' }).click();
      assert.match(await error.textContent(), /^Tasa inválida: escriba un número entre 1 y 999\.999/);
      assert.equal(await pg.locator('[data-dialogo]').count(), 0);
      await capturarAmbos(pg, 'uso-tasa-rechazo');
      await campo.fill('236,4589');
      assert.equal(await error.textContent(), '');
      await ventana.getByRole('button', { name: 'MODIFICAR TASA' }).click();
      const dialogo = pg.locator('[data-dialogo]');
      assert.match(await dialogo.textContent(), /a Bs\. 236,4589\?/);
      await dialogo.getByRole('button', { name: 'CONFIRMAR' }).click();
      await ventana.waitFor({ state: 'detached' });
      assert.equal(await pg.locator('[data-tasa="valor"]').textContent(), '236,46');
      assert.equal(Number((await invocarEnPagina(pg, 'obtener_tasa_bcv')).valor), 236.4589);
    }));
});

describe('behind a simulated bridge', { skip: PUENTE_EXTERNO }, () => {
  test('a refresh that fails says why; the page speaks es-VE and shows its dates in the Caracas zone; the guide tells the toasts\' 6 and 8 s', async () => {
    const jornada = { id: 'JOR-20140513-AB12', estado: 'abierta', inicioUnix: 1400000000, operadorActual: 'Ana', operadoresActivos: ['Ana'], ventasTotalUsd: '0', ventasTotalBs: '0', ticketsEmitidos: 0, tasaInicio: '40.25', vueltoPagadoBs: '0', vueltoRetenidoBs: '0' };
    const sim = backendListo({
      forzar_actualizacion_tasa: () => {
        throw { message: 'error de red', diagnosis: 'No se pudo conectar con el portal del BCV' };
      },
      obtener_jornada_actual: () => jornada,
      listar_ventas: () => [],
      listar_redondeos: () => [],
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="caja"]').waitFor();
      assert.equal(await pg.evaluate(() => document.documentElement.lang), 'es-VE');

      await pg.click('[data-tasa="refrescar"]');
      await avisos(pg, 'error').filter({ hasText: 'No se pudo actualizar la tasa del BCV: {message:error de red,diagnosis:No se pudo conectar con el portal del BCV}' }).waitFor();
      assert.equal(sim.veces('forzar_actualizacion_tasa'), 1);
      assert.equal(await pg.locator('[data-tasa="valor"]').textContent(), '40,25', 'the rate shown stays');
      await pg.click('[data-tasa="valor"]');
      const ventana = pg.locator('[data-ventana="tasa"]');
      assert.match(await ventana.locator('[data-tasa="fallo"]').textContent(), /^La última consulta al BCV falló: \{message:error de red/);
      await capturarAmbos(pg, 'uso-tasa-fallo');
      await ventana.getByRole('button', { name: 'CERRAR', exact: true }).click();

      // 1400000000 is 16:53:20 UTC, when Caracas was four and a half hours west.
      await pg.click('[data-caja="historial"]');
      const historial = pg.locator('[data-ventana="historial-turno"]');
      await historial.getByText('13/05/2014, 12:23:20').waitFor();
      await historial.locator('[data-cerrar]').click();

      await abrirPantalla(pg, 'guia');
      const avisosGuia = pg.getByText('se cierran solos a los 8 segundos; los de INVENTARIO, VENTAS, la tasa de cambio y el cierre de turno, a los 6 segundos', { exact: false });
      await avisosGuia.waitFor();
      assert.deepEqual(p.errores, []);
    } finally {
      await p.cerrar();
    }
  });
});

describe('the sample shop', { skip: PUENTE_EXTERNO }, () => {
  test('a consumption beyond stock is refused in its own words, in the product\'s unit', () =>
    conTienda(async (pg) => {
      await invocarEnPagina(pg, 'reducir_stock', { sku: 'VIV-004', cantidad: '12' });
      await abrirPantalla(pg, 'cuentas');
      await pg.click('[data-cuenta-fila="CTA-M1A2B"]');
      await pg.fill('[data-detalle="buscar-prod"]', 'queso');
      await pg.locator('[data-detalle="productos"] [data-producto="VIV-004"] [data-modo="unidad"]').click();
      await toasts(pg, 'error').filter({ hasText: 'Stock insuficiente para Queso Blanco Duro. Disponible: 0.5 kg' }).waitFor();
    }));
});
