// The inventory screen. The first group runs over whatever back end serves
// the page (the sample shop here, the program on a test host): it goes only
// through the screen and names what it creates uniquely. The rest runs over
// a simulated shop behind the program's bridge, to see what is sent and to
// make commands fail.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PUENTE_EXTERNO, abrirPagina, configDe, esperarQue, lanzarNavegador } from './arnes.js';
import {
  TIENDA_CON_TASAS,
  abrirInventario,
  avisos,
  buscarEnCatalogo,
  buscarEnDeposito,
  campoAlta,
  campoEdicion,
  contarEventosInventario,
  eventosInventario,
  guardarAlta,
  marcaUnica,
  marcar,
  mensajeAlta,
  nombreUnico,
  producto,
  tiendaSimulada,
} from './inventario_apoyo.js';
import { invocarEnPagina } from './ayudas_pantallas.js';

let navegador;
before(async () => {
  navegador = await lanzarNavegador();
});
after(() => navegador?.close());

const EXITO_ALTA = 'Producto o servicio registrado exitosamente.';
const STOCK_ENTERO =
  'Los productos vendidos por Unidad (un.) deben tener un stock entero exacto (ej: 10). Para registrar fracciones o decimales, seleccione Tipo de Medida "Por Peso (kg)" o "Por Volumen (ml)".';
const OPERADOR = 'Acción no permitida en modo operador. Solicite al Dueño(a).';

async function conInventario(opciones, cuerpo) {
  const p = await abrirPagina(navegador, opciones);
  try {
    await abrirInventario(p.pagina);
    await cuerpo(p.pagina, p);
    assert.deepEqual(p.errores.map(String), [], 'script errors');
  } finally {
    await p.cerrar();
  }
}

/** Page-clock time well past the pause after which a save redraws the screen. */
const TRAS_LA_PAUSA_MS = 5000;

/** Waits for the screen to be drawn again after a product was saved (the form empties). */
async function esperarFormularioVacio(pg) {
  await esperarQue(async () => (await campoAlta(pg, 'nombre').inputValue()) === '', { mensaje: 'the form drawn again' });
}

describe('new products and stock, over the page back end', () => {
  test('cost, margin and tax give the price; a price gives the margin or the cost; saved without a cost it keeps the cost the price holds', () =>
    // The redraw after the save waits on the page's clock, so the message it clears is read first.
    conInventario({ ...TIENDA_CON_TASAS, reloj: Date.now() }, async (pg) => {
      await campoAlta(pg, 'impuesto').selectOption({ label: 'Regular (16%)' });
      await campoAlta(pg, 'costo').fill('10');
      await campoAlta(pg, 'margen').fill('30');
      assert.equal(await campoAlta(pg, 'precio').inputValue(), '15.08');

      await campoAlta(pg, 'precio').fill('15.08');
      assert.equal(await campoAlta(pg, 'margen').inputValue(), '30.0');

      await campoAlta(pg, 'costo').fill('');
      await campoAlta(pg, 'margen').fill('30');
      await campoAlta(pg, 'precio').fill('11.60');
      assert.equal(await campoAlta(pg, 'costo').inputValue(), '7.69');

      // es-VE input reads as the amount it is.
      await campoAlta(pg, 'costo').fill('');
      await campoAlta(pg, 'precio').fill('1.160,00');
      assert.equal(await campoAlta(pg, 'costo').inputValue(), '769.23');
      await campoAlta(pg, 'costo').fill('');
      await campoAlta(pg, 'precio').fill('11,60');
      assert.equal(await campoAlta(pg, 'costo').inputValue(), '7.69');
      await campoAlta(pg, 'precio').press('Tab');
      assert.equal(await campoAlta(pg, 'precio').inputValue(), '11.60');
      // The cost the price wrote is no cost of the user's: the margin stays as typed.
      assert.equal(await campoAlta(pg, 'margen').inputValue(), '30');

      // Saved with the cost field empty: the cost comes from price, tax and margin.
      await campoAlta(pg, 'costo').fill('');
      const nombre = nombreUnico('Pan Dulce');
      await campoAlta(pg, 'nombre').fill(nombre);
      assert.equal(await guardarAlta(pg), EXITO_ALTA);
      assert.equal(await mensajeAlta(pg).getAttribute('data-tipo'), 'exito');
      await pg.clock.runFor(TRAS_LA_PAUSA_MS);
      await esperarFormularioVacio(pg);

      const filas = await buscarEnCatalogo(pg, nombre.toLowerCase());
      assert.equal(await filas.count(), 1);
      await filas.locator('[data-inv="editar"]').click();
      assert.equal(await campoEdicion(pg, 'costo').inputValue(), '7.69');
      assert.equal(await campoEdicion(pg, 'precio').inputValue(), '11.60');
      assert.equal(await campoEdicion(pg, 'margen').inputValue(), '30');
      assert.equal(await campoEdicion(pg, 'impuesto').locator('option:checked').textContent(), 'Regular (16%)');
      await pg.click('[data-inv="cancelar-edicion"]');
      assert.equal(await pg.locator('[data-ventana="editar-producto"]').count(), 0);
    }));

  test('an emptied units-per-box keeps what it held; a box\'s units and its price are edited after the product is made', () =>
    conInventario({}, async (pg) => {
      await marcar(pg, 'caja');
      const porCaja = campoAlta(pg, 'unidades-caja');
      for (const tecleado of ['', '1']) {
        await porCaja.fill(tecleado);
        await porCaja.press('Tab');
        assert.equal(await porCaja.inputValue(), '12', `"${tecleado}" left`);
      }
      await porCaja.fill('6');
      await porCaja.press('Tab');
      await porCaja.fill('');
      await porCaja.press('Tab');
      assert.equal(await porCaja.inputValue(), '6');

      const nombre = nombreUnico('Malta');
      await invocarEnPagina(pg, 'crear_producto', {
        input: {
          sku: `MAL-${marcaUnica()}`, nombre, precioUsd: '1.00', impuestoPct: '0', stockInicial: '48', pesable: false, perecedero: false, unidad: 'un',
          esCaja: true, unidadesPorCaja: 12, nombrePaquete: 'Caja', precioPaqueteUsd: '10.00',
        },
      });
      await pg.click('#nav-actions-desktop [data-pantalla="caja"]');
      await abrirInventario(pg);
      const filas = await buscarEnCatalogo(pg, nombre.toLowerCase());
      await filas.locator('[data-inv="editar"]').click();
      const unidades = campoEdicion(pg, 'unidades-caja');
      assert.equal(await unidades.inputValue(), '12');
      assert.equal(await campoEdicion(pg, 'paquete-precio').inputValue(), '10.00');
      await unidades.fill('');
      await unidades.press('Tab');
      assert.equal(await unidades.inputValue(), '12');
      await unidades.fill('24');
      await campoEdicion(pg, 'paquete-precio').fill('19,5');
      await campoEdicion(pg, 'paquete-nombre').fill('Caja x24');
      await pg.click('[data-inv="guardar-edicion"]');
      await pg.locator('[data-ventana="editar-producto"]').waitFor({ state: 'detached' });
      const guardado = (await invocarEnPagina(pg, 'listar_productos')).find((x) => x.nombre === nombre);
      assert.deepEqual([guardado.unidadesPorCaja, guardado.precioPaqueteUsd, guardado.nombrePaquete, guardado.stock], [24, '19.50', 'Caja x24', '48']);
    }));

  test('a price typed key by key over no cost saves the cost it holds at the margin', () =>
    conInventario(TIENDA_CON_TASAS, async (pg) => {
      await campoAlta(pg, 'impuesto').selectOption({ label: 'Regular (16%)' });
      await campoAlta(pg, 'margen').fill('30');
      await campoAlta(pg, 'precio').pressSequentially('11.60');
      assert.equal(await campoAlta(pg, 'costo').inputValue(), '7.69');
      assert.equal(await campoAlta(pg, 'margen').inputValue(), '30');
      const nombre = nombreUnico('Refresco');
      await campoAlta(pg, 'nombre').fill(nombre);
      assert.equal(await guardarAlta(pg), EXITO_ALTA);
      const guardado = (await invocarEnPagina(pg, 'listar_productos')).find((x) => x.nombre === nombre);
      assert.deepEqual([guardado.precioUsd, guardado.precioBrutoUsd, guardado.margenPct], ['11.60', '7.69', '30']);
    }));

  test('"2.5" of a unit product is refused with the focus on the stock; by weight it is saved', () =>
    conInventario({}, async (pg) => {
      const nombre = nombreUnico('Queso Llanero');
      await campoAlta(pg, 'nombre').fill(nombre);
      await campoAlta(pg, 'precio').fill('5');
      await campoAlta(pg, 'stock').fill('2.5');
      assert.equal(await guardarAlta(pg), STOCK_ENTERO);
      assert.equal(await mensajeAlta(pg).getAttribute('data-tipo'), 'error');
      assert.equal(await pg.evaluate(() => document.activeElement?.dataset.campo), 'stock');

      await campoAlta(pg, 'unidad').selectOption('kg');
      assert.equal(await mensajeAlta(pg).textContent(), '', 'a change of unit clears the message');
      assert.equal(await guardarAlta(pg), EXITO_ALTA);
      await esperarFormularioVacio(pg);
      const filas = await buscarEnCatalogo(pg, nombre);
      assert.equal(await filas.locator('[data-inv="insignia-stock"]').textContent(), '2,5 kg');
    }));

  test('a box of 12: boxes give the stock; two boxes entered show 3 boxes and 8 units; a reduction beyond the stock shows its error', () =>
    conInventario({}, async (pg) => {
      await marcar(pg, 'caja');
      await pg.locator('[data-inv="seccion-caja"]:not(.hidden)').waitFor();
      assert.equal(await campoAlta(pg, 'unidades-caja').inputValue(), '12');
      await campoAlta(pg, 'cajas').fill('5');
      assert.equal(await campoAlta(pg, 'stock').inputValue(), '60');
      // A box of 1 is no box: left so, the field takes back the 12 it held, and the stock follows.
      await campoAlta(pg, 'unidades-caja').fill('1');
      await campoAlta(pg, 'unidades-caja').press('Tab');
      assert.equal(await campoAlta(pg, 'unidades-caja').inputValue(), '12');
      assert.equal(await campoAlta(pg, 'stock').inputValue(), '60');
      await campoAlta(pg, 'unidades-caja').fill('2');
      assert.equal(await campoAlta(pg, 'stock').inputValue(), '10');
      await campoAlta(pg, 'unidades-caja').fill('12');
      await campoAlta(pg, 'cajas').fill('');
      await campoAlta(pg, 'stock').fill('20');

      const nombre = nombreUnico('Refresco Lata');
      await campoAlta(pg, 'nombre').fill(nombre);
      await campoAlta(pg, 'precio').fill('1');
      assert.equal(await guardarAlta(pg), EXITO_ALTA);
      await esperarFormularioVacio(pg);

      await pg.click('[data-pestana="stock"]');
      const tarjeta = await buscarEnDeposito(pg, nombre);
      assert.equal(await tarjeta.count(), 1);
      assert.equal(await tarjeta.locator('[data-inv="stock"]').textContent(), '1 cajas y 8 un. (20 un.)');
      await tarjeta.locator('[data-inv="modo"]').selectOption('caja');
      await tarjeta.locator('[data-inv="cantidad"]').fill('2');
      await tarjeta.locator('[data-accion="entrada"]').click();
      await pg.locator('[data-inv="repo-lista"] [data-inv="stock"]:text-is("3 cajas y 8 un. (44 un.)")').waitFor();

      await tarjeta.locator('[data-inv="cantidad"]').fill('100');
      await tarjeta.locator('[data-accion="reducir"]').click();
      await avisos(pg, 'error').first().waitFor();
      assert.match(await avisos(pg, 'error').first().textContent(), /stock insuficiente/i);
      assert.equal(await tarjeta.locator('[data-inv="stock"]').textContent(), '3 cajas y 8 un. (44 un.)');

      await pg.click('[data-pestana="alta"]');
      const fila = await buscarEnCatalogo(pg, nombre);
      assert.equal(await fila.locator('[data-inv="insignia-stock"]').textContent(), '3 cj. + 8 un. (44 un.)');
    }));

  test('categories are added, counted and deleted; the rates 0 and 16 stay, another can go', () =>
    conInventario({}, async (pg) => {
      await pg.click('[data-pestana="ajustes"]');
      const total = pg.locator('[data-inv="categorias-total"]');
      const antes = Number((await total.textContent()).split(' ')[0]);
      const nombre = nombreUnico('Charcuteria');
      await pg.fill('[data-inv="nueva-categoria"]', `  ${nombre}  `);
      await pg.click('[data-inv="agregar-categoria"]');
      await pg.locator(`[data-inv="categorias-total"]:text-is("${antes + 1} categorías")`).waitFor();

      const tasa = nombreUnico('Reten');
      await pg.fill('[data-inv="nueva-tasa"]', tasa);
      await pg.fill('[data-inv="nueva-tasa-pct"]', '5');
      await pg.click('[data-inv="agregar-tasa"]');
      const fila = pg.locator('[data-tasa-impuesto]', { hasText: tasa });
      await fila.waitFor();
      assert.equal(await fila.textContent(), `${tasa} (5%)Eliminar`);
      for (const fila of await pg.locator('[data-tasa-impuesto]').all()) {
        const fija = ['0', '16'].includes(await fila.getAttribute('data-porcentaje'));
        assert.equal((await fila.textContent()).endsWith('Por defecto'), fija);
        assert.equal(await fila.locator('[data-inv="eliminar-tasa"]').count(), fija ? 0 : 1);
      }
      await fila.locator('[data-inv="eliminar-tasa"]').click();
      await fila.waitFor({ state: 'detached' });

      // The new category is on the last page.
      while (await pg.locator('[data-categoria]', { hasText: nombre }).count() === 0) {
        await pg.click('[data-inv="categorias-sig"]');
      }
      const categoria = pg.locator('[data-categoria]', { hasText: nombre });
      assert.equal(await categoria.textContent(), `${nombre}0 productos asociados0 prods.Eliminar`);
      await categoria.locator('[data-inv="eliminar-categoria"]').click();
      const dialogo = pg.locator('[data-dialogo]');
      assert.equal(await dialogo.locator('h2').textContent(), 'ELIMINAR CATEGORÍA');
      await dialogo.getByRole('button', { name: 'CONFIRMAR' }).click();
      await pg.locator(`[data-inv="categorias-total"]:text-is("${antes} categorías")`).waitFor();
    }));
});

describe('the edit window', { skip: PUENTE_EXTERNO }, () => {
  const categorias = [
    { id: 'cat-b', nombre: 'Bebidas' },
    { id: 'cat-v', nombre: 'Víveres' },
  ];
  const productos = [
    producto({ sku: 'RON-1', nombre: 'Ron', precioUsd: '12.00', impuestoPct: '16.00', categoriaId: 'cat-b', precioBrutoUsd: '7.8', margenPct: '35.00' }),
    producto({ sku: 'VINO-1', nombre: 'Vino', precioUsd: '9.5', impuestoPct: '12', categoriaId: 'cat-borrada', esCaja: true, unidadesPorCaja: 6, nombrePaquete: 'Caja x6', precioPaqueteUsd: '50.00', presentaciones: [{ nombre: 'Media caja', precioUsd: '27.00', unidades: 3 }] }),
    producto({ sku: 'SAL-1', nombre: 'Sal', precioUsd: '0.5' }),
  ];

  const elegida = async (pg, campo) => {
    const o = campoEdicion(pg, campo).locator('option:checked');
    return [await o.getAttribute('value'), await o.textContent(), (await o.getAttribute('data-propia')) !== null];
  };

  test('the product own category and rate are chosen by value; a value no option has is shown as it is', async () => {
    const sim = tiendaSimulada({ productos, categorias });
    await conInventario({ origen: 'programa', backend: sim }, async (pg) => {
      const casos = [
        // sku, category (value, text, own), rate
        ['RON-1', ['cat-b', 'Bebidas', false], ['16', 'Regular (16%)', false]],
        ['VINO-1', ['cat-borrada', 'cat-borrada', true], ['12', '12%', true]],
        ['SAL-1', ['', 'General', true], ['0', 'Exento', false]],
      ];
      for (const [sku, categoria, tasa] of casos) {
        await pg.click(`[data-inv="catalogo-lista"] [data-producto="${sku}"] [data-inv="editar"]`);
        assert.equal(await pg.locator('[data-ventana="editar-producto"] p').first().textContent(), `SKU: ${sku}`);
        assert.deepEqual(await elegida(pg, 'categoria'), categoria, sku);
        assert.deepEqual(await elegida(pg, 'impuesto'), tasa, sku);
        await pg.click('[data-ventana="editar-producto"] [data-cerrar]');
      }
    });
  });

  test('saving sends the fields shown and the product own packaging; refusals are toasts', async () => {
    const sim = tiendaSimulada({ productos, categorias });
    await conInventario({ origen: 'programa', backend: sim }, async (pg, p) => {
      await pg.click('[data-inv="catalogo-lista"] [data-producto="VINO-1"] [data-inv="editar"]');
      assert.equal(await campoEdicion(pg, 'precio').inputValue(), '9.50');
      assert.equal(await campoEdicion(pg, 'costo').inputValue(), '');
      assert.equal(await campoEdicion(pg, 'margen').inputValue(), '30');
      const ventana = pg.locator('[data-ventana="editar-producto"]');

      await campoEdicion(pg, 'nombre').fill('  ');
      await pg.click('[data-inv="guardar-edicion"]');
      await avisos(pg, 'error').filter({ hasText: 'El nombre del producto es obligatorio.' }).waitFor();
      await campoEdicion(pg, 'nombre').fill('Vino Tinto');
      await campoEdicion(pg, 'precio').fill('0');
      await pg.click('[data-inv="guardar-edicion"]');
      await avisos(pg, 'error').filter({ hasText: 'El precio neto debe ser un número mayor a cero.' }).waitFor();
      await p.enCalma();
      assert.equal(sim.veces('actualizar_producto'), 0);

      await campoEdicion(pg, 'precio').fill('1.234,5');
      await ventana.locator('[data-pres="agregar"]').click();
      const nueva = ventana.locator('[data-pres="fila"]').last();
      await nueva.locator('[data-pres="nombre"]').fill('Botella');
      await nueva.locator('[data-pres="precio"]').fill('0');
      await pg.click('[data-inv="guardar-edicion"]');
      await avisos(pg, 'success').filter({ hasText: 'Producto Vino Tinto actualizado con éxito.' }).waitFor();
      assert.equal(await ventana.count(), 0);
      const [{ argumentos }] = sim.de('actualizar_producto');
      // As the program's bridge carries it: JSON, members without a value left out.
      assert.deepEqual(JSON.parse(JSON.stringify(argumentos.input)), {
        sku: 'VINO-1',
        nombre: 'Vino Tinto',
        precioUsd: '1234.50',
        impuestoPct: '12',
        margenPct: '30',
        categoriaId: 'cat-borrada',
        sinStock: false,
        unidad: 'un',
        esCaja: true,
        unidadesPorCaja: 6,
        precioPaqueteUsd: '50.00',
        nombrePaquete: 'Caja x6',
        perecedero: false,
        presentaciones: [{ nombre: 'Media caja', precioUsd: '27.00', unidades: 3 }],
        stockInicial: '0',
        pesable: false,
      });
      await pg.locator('[data-inv="catalogo-lista"] [data-producto="VINO-1"] p', { hasText: 'Vino Tinto' }).waitFor();
    });
  });

  test('a failed save keeps the window and shows the error', async () => {
    const sim = tiendaSimulada({
      productos,
      categorias,
      fallos: { actualizar_producto: { message: 'producto inexistente', diagnosis: 'El SKU indicado no existe' } },
    });
    await conInventario({ origen: 'programa', backend: sim }, async (pg) => {
      await pg.click('[data-inv="catalogo-lista"] [data-producto="RON-1"] [data-inv="editar"]');
      await pg.click('[data-inv="guardar-edicion"]');
      await avisos(pg, 'error').filter({ hasText: '{message:producto inexistente,diagnosis:El SKU indicado no existe}' }).waitFor();
      assert.equal(await pg.locator('[data-ventana="editar-producto"]').count(), 1);
    });
  });
});

describe('what the screen sends', { skip: PUENTE_EXTERNO }, () => {
  test('a new product with box, package, presentations and volume; the till hears of it and the screen is drawn again', async () => {
    const sim = tiendaSimulada({ categorias: [{ id: 'cat-b', nombre: 'Bebidas' }] });
    await conInventario({ origen: 'programa', backend: sim }, async (pg) => {
      await contarEventosInventario(pg);
      await campoAlta(pg, 'nombre').fill('Jugo <Natural> "1L"');
      assert.equal(await campoAlta(pg, 'nombre').inputValue(), 'Jugo Natural 1L');
      await campoAlta(pg, 'impuesto').selectOption({ label: 'Bajo (8%)' });
      await campoAlta(pg, 'costo').fill('2');
      assert.equal(await campoAlta(pg, 'precio').inputValue(), '2.81');
      await campoAlta(pg, 'unidad').selectOption('ml');
      await marcar(pg, 'caja');
      await campoAlta(pg, 'cajas').fill('3');
      await marcar(pg, 'paquete');
      await guardarAlta(pg);
      assert.equal(await mensajeAlta(pg).textContent(), 'Indique el nombre del empaque y un precio por empaque mayor a cero.');
      await campoAlta(pg, 'paquete-nombre').fill(' Caja x12 ');
      await campoAlta(pg, 'paquete-precio').fill('30');
      await pg.click('[data-inv="formulario-alta"] [data-pres="agregar"]');
      const fila = pg.locator('[data-inv="formulario-alta"] [data-pres="fila"]');
      await fila.locator('[data-pres="nombre"]').fill('Six-pack');
      await fila.locator('[data-pres="precio"]').fill('15,5');
      await fila.locator('[data-pres="unidades"]').fill('6');
      await marcar(pg, 'perecedero');
      const listados = sim.veces('listar_productos');
      assert.equal(await guardarAlta(pg), EXITO_ALTA);

      const [{ argumentos }] = sim.de('crear_producto');
      assert.match(argumentos.input.sku, /^PROD-[0-9A-Z]{1,6}$/);
      const { sku, ...resto } = argumentos.input;
      assert.deepEqual(resto, {
        nombre: 'Jugo Natural 1L',
        precioBrutoUsd: '2.00',
        margenPct: '30',
        precioUsd: '2.81',
        impuestoPct: '8',
        stockInicial: '36',
        categoriaId: 'cat-b',
        sinStock: false,
        pesable: true,
        perecedero: true,
        unidad: 'ml',
        esCaja: true,
        unidadesPorCaja: 12,
        precioPaqueteUsd: '30.00',
        nombrePaquete: 'Caja x12',
        presentaciones: [{ nombre: 'Six-pack', precioUsd: '15.50', unidades: 6 }],
      });
      assert.equal(await eventosInventario(pg), 1);
      await esperarFormularioVacio(pg);
      assert.equal(sim.veces('listar_productos'), listados + 1);
      assert.equal(await mensajeAlta(pg).textContent(), '');
      assert.equal(await pg.locator('[data-inv="catalogo-total"]').textContent(), '1 artículos');
    });
  });

  test('"Sin Stock" sends stock 0 and disables the field; a failed creation shows its error in the message line', async () => {
    const sim = tiendaSimulada({ fallos: { crear_producto: { message: 'violacion de negocio: sku duplicado en el catalogo: X', diagnosis: 'Fallo del almacenamiento local embebido (Kovra)' } } });
    await conInventario({ origen: 'programa', backend: sim }, async (pg) => {
      await campoAlta(pg, 'nombre').fill('Servicio de delivery');
      await campoAlta(pg, 'precio').fill('2');
      await campoAlta(pg, 'stock').fill('2.5');
      await marcar(pg, 'sin-stock');
      assert.equal(await campoAlta(pg, 'stock').isDisabled(), true);
      assert.equal(
        await guardarAlta(pg),
        '{message:violacion de negocio: sku duplicado en el catalogo: X,diagnosis:Fallo del almacenamiento local embebido (Kovra)}',
      );
      assert.equal(await mensajeAlta(pg).getAttribute('data-tipo'), 'error');
      assert.equal(sim.de('crear_producto')[0].argumentos.input.stockInicial, '0');
      assert.equal(sim.de('crear_producto')[0].argumentos.input.sinStock, true);
      await campoAlta(pg, 'nombre').fill('Servicio de delivery express');
      assert.equal(await mensajeAlta(pg).textContent(), '', 'typing the name clears the message');
    });
  });

  test('a screen left before the redraw after a save stays as the user left it', async () => {
    const sim = tiendaSimulada();
    await conInventario({ origen: 'programa', backend: sim, reloj: Date.now() }, async (pg, p) => {
      await campoAlta(pg, 'nombre').fill('Hielo');
      await campoAlta(pg, 'precio').fill('1');
      assert.equal(await guardarAlta(pg), EXITO_ALTA);
      await pg.click('#nav-actions-desktop [data-pantalla="guia"]');
      await pg.locator('[data-vista="guia"]').waitFor();
      await pg.clock.runFor(TRAS_LA_PAUSA_MS);
      await p.enCalma();
      assert.equal(await pg.locator('[data-vista="inventario"]').count(), 0);
      assert.equal(await pg.locator('[data-vista="guia"]').count(), 1);
    });
  });

  test('stock actions: a box multiplies, es-VE quantities, shrinkage without a batch, deletion asks first', async () => {
    const sim = tiendaSimulada({
      productos: [
        producto({ sku: 'CERV-1', nombre: 'Cerveza', precioUsd: '1.00', stock: '30', esCaja: true, unidadesPorCaja: 12 }),
        producto({ sku: 'QUESO-1', nombre: 'Queso', precioUsd: '6.50', stock: '12.5', unidad: 'kg', capacidades: 3 }),
        producto({ sku: 'DELIV-1', nombre: 'Delivery', precioUsd: '2.00', stock: '0', sinStock: true }),
      ],
    });
    await conInventario({ origen: 'programa', backend: sim }, async (pg, p) => {
      await contarEventosInventario(pg);
      await pg.click('[data-pestana="stock"]');
      const tarjeta = (sku) => pg.locator(`[data-inv="repo-lista"] [data-producto="${sku}"]`);
      assert.equal(await tarjeta('DELIV-1').locator('[data-inv="linea-stock"]').textContent(), 'Precio: $2,00 · Stock: Venta libre');
      assert.equal(await tarjeta('DELIV-1').locator('[data-accion]').count(), 0);
      assert.equal(await tarjeta('QUESO-1').locator('[data-inv="modo"]').count(), 0);
      assert.deepEqual(await tarjeta('CERV-1').locator('[data-inv="modo"] option').allTextContents(), ['Unidad', 'Caja (12 un.)']);

      await tarjeta('CERV-1').locator('[data-inv="modo"]').selectOption('caja');
      await tarjeta('CERV-1').locator('[data-inv="cantidad"]').fill('2');
      await tarjeta('CERV-1').locator('[data-accion="entrada"]').click();
      await tarjeta('CERV-1').locator('[data-inv="stock"]:text-is("4 cajas y 6 un. (54 un.)")').waitFor();

      await tarjeta('QUESO-1').locator('[data-inv="cantidad"]').fill('1,5');
      await tarjeta('QUESO-1').locator('[data-accion="reducir"]').click();
      await tarjeta('QUESO-1').locator('[data-inv="stock"]:text-is("11 kg")').waitFor();
      await tarjeta('QUESO-1').locator('[data-inv="cantidad"]').fill('0,5');
      await tarjeta('QUESO-1').locator('[data-accion="merma"]').click();
      await tarjeta('QUESO-1').locator('[data-inv="stock"]:text-is("10,5 kg")').waitFor();

      // Nothing is sent for a quantity of 0.
      await tarjeta('QUESO-1').locator('[data-inv="cantidad"]').fill('0');
      await tarjeta('QUESO-1').locator('[data-accion="entrada"]').click();
      await p.enCalma();

      assert.deepEqual(
        sim.llamadas.filter((l) => ['compra_stock', 'reducir_stock', 'registrar_merma'].includes(l.comando)).map((l) => [l.comando, l.argumentos]),
        [
          ['compra_stock', { sku: 'CERV-1', cantidad: '24' }],
          ['reducir_stock', { sku: 'QUESO-1', cantidad: '1.5' }],
          ['registrar_merma', { sku: 'QUESO-1', cantidad: '0.5', loteId: null }],
        ],
      );
      assert.equal(await eventosInventario(pg), 3);

      await tarjeta('CERV-1').locator('[data-inv="eliminar"]').click();
      const dialogo = pg.locator('[data-dialogo]');
      assert.equal(await dialogo.locator('h2').textContent(), 'ELIMINAR PRODUCTO');
      assert.equal(await dialogo.locator('p').textContent(), '¿Seguro que deseas eliminar permanentemente el producto "Cerveza" del catálogo?');
      await dialogo.getByRole('button', { name: 'CANCELAR' }).click();
      await p.enCalma();
      assert.equal(sim.veces('eliminar_producto'), 0);
      await tarjeta('CERV-1').locator('[data-inv="eliminar"]').click();
      await dialogo.getByRole('button', { name: 'CONFIRMAR' }).click();
      await tarjeta('CERV-1').waitFor({ state: 'detached' });
      assert.deepEqual(sim.de('eliminar_producto')[0].argumentos, { sku: 'CERV-1' });
      assert.equal(await pg.locator('[data-inv="repo-contador"]').textContent(), '2 artículos en depósito');
      assert.equal(await eventosInventario(pg), 4);
    });
  });

  test('every failed command shows its error and leaves the screen as it was', async () => {
    const error = (message) => ({ message, diagnosis: 'Fallo del almacenamiento local embebido (Kovra)' });
    const sim = tiendaSimulada({
      productos: [producto({ sku: 'A-1', nombre: 'Arroz', precioUsd: '1.30', stock: '3' })],
      categorias: [{ id: 'cat-v', nombre: 'Víveres' }],
      fallos: {
        compra_stock: error('fallo compra'),
        reducir_stock: error('fallo reduccion'),
        registrar_merma: error('fallo merma'),
        eliminar_producto: error('fallo eliminando'),
        crear_categoria: { message: 'nombre invalido', diagnosis: '1-32 caracteres' },
        eliminar_categoria: error('fallo categoria'),
        crear_tasa_impuesto: { message: 'porcentaje invalido', diagnosis: '0-100' },
        eliminar_tasa_impuesto: error('fallo tasa'),
      },
    });
    await conInventario({ origen: 'programa', backend: sim }, async (pg) => {
      const ultimoError = async (texto) => {
        await avisos(pg, 'error').filter({ hasText: texto }).first().waitFor();
      };
      await pg.click('[data-pestana="stock"]');
      const tarjeta = pg.locator('[data-inv="repo-lista"] [data-producto="A-1"]');
      for (const [accion, texto] of [['entrada', 'fallo compra'], ['reducir', 'fallo reduccion'], ['merma', 'fallo merma']]) {
        await tarjeta.locator('[data-inv="cantidad"]').fill('1');
        await tarjeta.locator(`[data-accion="${accion}"]`).click();
        await ultimoError(`{message:${texto},diagnosis:Fallo del almacenamiento local embebido (Kovra)}`);
      }
      assert.equal(await tarjeta.locator('[data-inv="stock"]').textContent(), '3 un.');
      await tarjeta.locator('[data-inv="eliminar"]').click();
      await pg.locator('[data-dialogo]').getByRole('button', { name: 'CONFIRMAR' }).click();
      await ultimoError('fallo eliminando');
      assert.equal(await tarjeta.count(), 1);

      await pg.click('[data-pestana="ajustes"]');
      await pg.fill('[data-inv="nueva-categoria"]', 'Lacteos');
      await pg.click('[data-inv="agregar-categoria"]');
      await ultimoError('{message:nombre invalido,diagnosis:1-32 caracteres}');
      await pg.locator('[data-categoria="cat-v"] [data-inv="eliminar-categoria"]').click();
      await pg.locator('[data-dialogo]').getByRole('button', { name: 'CONFIRMAR' }).click();
      await ultimoError('fallo categoria');
      await pg.fill('[data-inv="nueva-tasa"]', 'Lujo');
      await pg.fill('[data-inv="nueva-tasa-pct"]', '150');
      assert.equal(await pg.locator('[data-inv="nueva-tasa-pct"]').inputValue(), '100');
      await pg.click('[data-inv="agregar-tasa"]');
      await ultimoError('{message:porcentaje invalido,diagnosis:0-100}');
      assert.deepEqual(sim.de('crear_tasa_impuesto')[0].argumentos, { nombre: 'Lujo', porcentaje: 100 });
      await pg.locator('[data-tasa-impuesto="IVA-8"] [data-inv="eliminar-tasa"]').click();
      await ultimoError('fallo tasa');
      assert.equal(await pg.locator('[data-inv="categorias-total"]').textContent(), '1 categorías');
      assert.equal(await pg.locator('[data-tasa-impuesto]').count(), 3);
    });
  });

  test('a blank category or rate name sends nothing', async () => {
    const sim = tiendaSimulada();
    await conInventario({ origen: 'programa', backend: sim }, async (pg, p) => {
      await pg.click('[data-pestana="ajustes"]');
      await pg.fill('[data-inv="nueva-categoria"]', '   ');
      await pg.click('[data-inv="agregar-categoria"]');
      await pg.fill('[data-inv="nueva-tasa-pct"]', '5');
      await pg.click('[data-inv="agregar-tasa"]');
      await p.enCalma();
      assert.equal(sim.veces('crear_categoria') + sim.veces('crear_tasa_impuesto'), 0);
      assert.equal(await pg.locator('[data-inv="categorias-lista"]').textContent(), 'No hay categorías registradas.');
    });
  });
});

describe('lists and paging', { skip: PUENTE_EXTERNO }, () => {
  const categorias = Array.from({ length: 10 }, (_, i) => ({ id: `cat-${i}`, nombre: `Categoria ${i}` }));
  const productos = Array.from({ length: 30 }, (_, i) =>
    producto({ sku: `P-${String(i).padStart(2, '0')}`, nombre: `Producto ${i}`, precioUsd: '1.00', stock: String(i), categoriaId: i < 3 ? 'cat-1' : i === 29 ? undefined : 'cat-0' }),
  );

  test('catalogue 10 a page, stock 24 a page, categories 8 a page, with their counts', async () => {
    const sim = tiendaSimulada({ productos, categorias });
    await conInventario({ origen: 'programa', backend: sim }, async (pg) => {
      const filas = pg.locator('[data-inv="catalogo-lista"] [data-producto]');
      const pagina = pg.locator('[data-inv="catalogo-pagina"]');
      assert.equal(await filas.count(), 10);
      assert.equal(await pagina.textContent(), 'Pág. 1 de 3 · 30 prods');
      await pg.click('[data-inv="catalogo-sig"]');
      await pg.click('[data-inv="catalogo-sig"]');
      assert.equal(await pagina.textContent(), 'Pág. 3 de 3 · 30 prods');
      assert.equal(await pg.locator('[data-inv="catalogo-sig"]').isDisabled(), true);
      const opciones = await pg.locator('[data-inv="filtro-catalogo"] option').allTextContents();
      assert.deepEqual(opciones.slice(0, 3), ['Todas las categorías (30 prods)', 'Categoria 0 (26 prods)', 'Categoria 1 (3 prods)']);
      await pg.selectOption('[data-inv="filtro-catalogo"]', 'cat-1');
      assert.equal(await pagina.textContent(), 'Pág. 1 de 1 · 3 productos');
      await pg.fill('[data-inv="busqueda-catalogo"]', 'p-0');
      assert.equal(await filas.count(), 3);
      await pg.fill('[data-inv="busqueda-catalogo"]', 'zzz');
      assert.equal(await pg.locator('[data-inv="catalogo-lista"]').textContent(), 'Sin coincidencias en esta categoría.');
      // Stock badges by the traffic light: 0 red, 5 red, 6 amber, 16 green.
      await pg.selectOption('[data-inv="filtro-catalogo"]', 'todas');
      await pg.fill('[data-inv="busqueda-catalogo"]', '');
      const luces = await filas.locator('[data-inv="insignia-stock"]').evaluateAll((es) => es.map((e) => e.dataset.semaforo));
      assert.deepEqual(luces, ['rojo', 'rojo', 'rojo', 'rojo', 'rojo', 'rojo', 'ambar', 'ambar', 'ambar', 'ambar']);
      assert.equal(await filas.first().locator('[data-inv="detalle"]').textContent(), 'Categoria 1 · $1,00 · IVA 0%');

      await pg.click('[data-pestana="stock"]');
      const tarjetas = pg.locator('[data-inv="repo-lista"] [data-producto]');
      assert.equal(await tarjetas.count(), 24);
      assert.equal(await pg.locator('[data-inv="repo-pagina"]').textContent(), 'Pagina 1 de 2 · 30 productos');
      assert.equal(await pg.locator('[data-inv="repo-contador"]').textContent(), '30 de 30 artículos en depósito');
      await pg.click('[data-inv="repo-sig"]');
      assert.equal(await tarjetas.count(), 6);
      assert.equal(await pg.locator('[data-chip="cat-1"]').textContent(), 'Categoria 1 (3)');
      await pg.click('[data-chip="cat-1"]');
      assert.equal(await tarjetas.count(), 3);
      assert.equal(await pg.locator('[data-inv="repo-contador"]').textContent(), '3 de 30 artículos en Categoria 1');
      assert.equal(await pg.locator('[data-inv="repo-pagina"]').count(), 0);
      await pg.click('[data-chip="cat-5"]');
      assert.equal(await pg.locator('[data-inv="repo-lista"]').textContent(), 'No se encontraron productos en la categoría seleccionada.');

      await pg.click('[data-pestana="ajustes"]');
      assert.equal(await pg.locator('[data-categoria]').count(), 8);
      assert.equal(await pg.locator('[data-inv="categorias-pagina"]').textContent(), 'Pág. 1/2 (10 cats.)');
      assert.equal(await pg.locator('[data-categoria="cat-1"]').textContent(), 'Categoria 13 productos asociados3 prods.Eliminar');
      assert.equal(await pg.locator('[data-categoria="cat-2"]').textContent(), 'Categoria 20 productos asociados0 prods.Eliminar');
      await pg.click('[data-inv="categorias-sig"]');
      assert.equal(await pg.locator('[data-categoria]').count(), 2);
      assert.equal(await pg.locator('[data-inv="categorias-pagina"]').textContent(), 'Pág. 2/2 (10 cats.)');
    });
  });
});

describe('operator mode', { skip: PUENTE_EXTERNO }, () => {
  test('prices and stock hidden; changes to existing products refused; new products and rates stay open', async () => {
    const sim = tiendaSimulada({
      config: configDe({ tienePin: true, privacidadInventario: true }),
      productos: [producto({ sku: 'A-1', nombre: 'Arroz', precioUsd: '1.30', stock: '3', categoriaId: 'cat-v' })],
      categorias: [{ id: 'cat-v', nombre: 'Víveres' }],
    });
    const p = await abrirPagina(navegador, { origen: 'programa', backend: sim });
    const pg = p.pagina;
    try {
      await pg.locator('[data-vista="caja"]').waitFor();
      await pg.click('#nav-actions-desktop [data-pantalla="inventario"]');
      await pg.locator('[data-ventana="puerta-pin"]').getByRole('button', { name: 'VER CATÁLOGO (sin precios ni stock)' }).click();
      await pg.locator('[data-vista="inventario"][data-modo="operador"]').waitFor();
      assert.equal(
        await pg.locator('[data-inv="banner-operador"]').textContent(),
        'MODO OPERADOR — Precios y stock ocultos. Acceda como administrador para ver información sensible.',
      );
      const fila = pg.locator('[data-inv="catalogo-lista"] [data-producto="A-1"]');
      assert.equal(await fila.locator('[data-inv="detalle"]').textContent(), 'Víveres · ••• · IVA 0%');
      assert.equal(await fila.locator('[data-inv="insignia-stock"]').textContent(), '•••');

      const refusals = async (accion) => {
        const antes = await avisos(pg, 'error').count();
        await accion();
        await esperarQue(async () => (await avisos(pg, 'error').count()) === antes + 1, { mensaje: 'refusal toast' });
        assert.equal(await avisos(pg, 'error').last().textContent(), OPERADOR);
      };
      await refusals(() => fila.locator('[data-inv="editar"]').click());
      assert.equal(await pg.locator('[data-ventana="editar-producto"]').count(), 0);

      await pg.click('[data-pestana="stock"]');
      const tarjeta = pg.locator('[data-inv="repo-lista"] [data-producto="A-1"]');
      assert.equal(await tarjeta.locator('[data-inv="linea-stock"]').textContent(), 'Stock: •••');
      await tarjeta.locator('[data-inv="cantidad"]').fill('2');
      for (const accion of ['entrada', 'reducir', 'merma']) await refusals(() => tarjeta.locator(`[data-accion="${accion}"]`).click());
      await refusals(() => tarjeta.locator('[data-inv="eliminar"]').click());
      await refusals(() => tarjeta.locator('[data-inv="editar"]').click());
      assert.equal(await pg.locator('[data-dialogo]').count(), 0);

      await pg.click('[data-pestana="ajustes"]');
      await refusals(() => pg.locator('[data-categoria="cat-v"] [data-inv="eliminar-categoria"]').click());
      await pg.fill('[data-inv="nueva-tasa"]', 'Lujo');
      await pg.fill('[data-inv="nueva-tasa-pct"]', '25');
      await pg.click('[data-inv="agregar-tasa"]');
      await pg.locator('[data-tasa-impuesto="ti-4"]').waitFor();
      await pg.locator('[data-tasa-impuesto="ti-4"] [data-inv="eliminar-tasa"]').click();
      await pg.locator('[data-tasa-impuesto="ti-4"]').waitFor({ state: 'detached' });

      const cambios = ['compra_stock', 'reducir_stock', 'registrar_merma', 'eliminar_producto', 'eliminar_categoria', 'actualizar_producto'];
      assert.equal(sim.llamadas.filter((l) => cambios.includes(l.comando)).length, 0);
      assert.deepEqual(p.errores.map(String), []);
    } finally {
      await p.cerrar();
    }
  });
});

describe('batch window', { skip: PUENTE_EXTERNO }, () => {
  // Noon at Caracas on 20 March 2026.
  const MEDIODIA = new Date('2026-03-20T16:00:00Z');
  const FIN_DEL_DIA = Date.UTC(2026, 2, 21, 3, 59, 59) / 1000; // 23:59:59 at UTC−4
  const lotes = [
    { id: 'LOT-HOY', sku: 'pan-1', cantidadInicial: '10', disponible: '4', horneadoUnix: 1, caduceUnix: FIN_DEL_DIA },
    { id: 'LOT-AYER', sku: 'PAN-1', cantidadInicial: '8', disponible: '8', horneadoUnix: 1, caduceUnix: FIN_DEL_DIA - 86400 },
    { id: 'LOT-OTRO', sku: 'TORTA-1', cantidadInicial: '1', disponible: '1', horneadoUnix: 1, caduceUnix: FIN_DEL_DIA },
  ];
  const productos = [producto({ sku: 'PAN-1', nombre: 'Pan Canilla', precioUsd: '0.80', stock: '12', capacidades: 5 })];

  async function abrirLotes(pg) {
    await pg.click('[data-inv="catalogo-lista"] [data-producto="PAN-1"] [data-inv="editar"]');
    await pg.click('[data-inv="gestionar-lotes"]');
    const v = pg.locator('[data-ventana="lotes-fefo"]');
    await v.waitFor();
    return v;
  }

  test('the product batches with their expiry; one of today expires after 23:59:59 at Caracas; a new one is sent with that second', async () => {
    const sim = tiendaSimulada({ productos, lotes });
    await conInventario({ origen: 'programa', backend: sim, reloj: MEDIODIA }, async (pg) => {
      await contarEventosInventario(pg);
      const v = await abrirLotes(pg);
      assert.equal(await v.locator('h2').textContent(), 'LOTES FEFO');
      assert.equal(await v.locator('h2 + p').textContent(), 'Pan Canilla (PAN-1)');
      const filas = v.locator('[data-lote]');
      await filas.first().waitFor();
      assert.deepEqual(await filas.evaluateAll((es) => es.map((e) => [e.dataset.lote, e.dataset.vencido, e.innerText.replace(/\s+/g, ' ')])), [
        ['LOT-HOY', 'no', 'LOT-HOY Disp: 4 / 10 Vence: 20/03/2026'],
        ['LOT-AYER', 'si', 'LOT-AYER Disp: 8 / 8 Vence: 19/03/2026 (VENCIDO)'],
      ]);

      // No date: nothing is sent.
      await v.locator('[data-inv="lote-cantidad"]').fill('5');
      await v.locator('[data-inv="agregar-lote"]').click();
      await v.locator('[data-inv="lote-vence"]').fill('2026-03-20');
      await v.locator('[data-inv="agregar-lote"]').click();
      await avisos(pg, 'success').filter({ hasText: 'Lote registrado y stock incrementado.' }).waitFor();
      assert.deepEqual(sim.de('crear_lote').map((l) => l.argumentos), [{ sku: 'PAN-1', cantidad: '5', caduceUnix: FIN_DEL_DIA }]);
      assert.equal(await v.locator('[data-inv="lote-cantidad"]').inputValue(), '');
      await v.locator('[data-lote="lote-4"]').waitFor();
      assert.equal(await eventosInventario(pg), 1);
      await pg.locator('[data-inv="catalogo-lista"] [data-producto="PAN-1"] [data-inv="insignia-stock"]:text-is("17 un.")').waitFor();

      await pg.clock.setSystemTime(new Date((FIN_DEL_DIA + 1) * 1000));
      await v.locator('[data-cerrar]').click();
      await pg.click('[data-ventana="editar-producto"] [data-cerrar]');
      const otra = await abrirLotes(pg);
      await otra.locator('[data-lote="LOT-HOY"][data-vencido="si"]').waitFor();
      assert.match(await otra.locator('[data-lote="LOT-HOY"]').textContent(), /Vence: 20\/03\/2026 \(VENCIDO\)$/);
    });
  });

  test('a failed listing and a failed batch show their errors', async () => {
    const sim = tiendaSimulada({
      productos,
      fallos: {
        listar_lotes: { message: 'fallo del almacenamiento embebido: io', diagnosis: 'Fallo del almacenamiento local embebido (Kovra)' },
        crear_lote: { message: 'lote invalido', diagnosis: 'Cantidad mayor a cero y caducidad futura requeridas' },
      },
    });
    await conInventario({ origen: 'programa', backend: sim, reloj: MEDIODIA }, async (pg, p) => {
      const v = await abrirLotes(pg);
      await v.locator('[data-inv="lotes-lista"] p:has-text("Error cargando lotes: ")').waitFor();
      assert.equal(
        await v.locator('[data-inv="lotes-lista"]').textContent(),
        'Error cargando lotes: {message:fallo del almacenamiento embebido: io,diagnosis:Fallo del almacenamiento local embebido (Kovra)}',
      );
      await v.locator('[data-inv="lote-vence"]').fill('2026-03-19');
      await v.locator('[data-inv="lote-cantidad"]').fill('0');
      await v.locator('[data-inv="agregar-lote"]').click();
      assert.equal(await v.locator('[data-inv="lote-cantidad"]').getAttribute('aria-invalid'), 'true');
      await p.enCalma();
      assert.equal(sim.veces('crear_lote'), 0);
      await v.locator('[data-inv="lote-cantidad"]').fill('2');
      await v.locator('[data-inv="agregar-lote"]').click();
      await avisos(pg, 'error')
        .filter({ hasText: 'No se pudo crear el lote: {message:lote invalido,diagnosis:Cantidad mayor a cero y caducidad futura requeridas}' })
        .waitFor();
      assert.equal(await v.locator('[data-inv="lote-cantidad"]').inputValue(), '2');
    });
  });
});
