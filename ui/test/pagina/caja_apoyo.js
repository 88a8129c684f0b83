// Support of the till page tests: products and an open shift prepared through
// whatever back end the page talks to (the real one through the program's
// bridge, else the sample shop), and the till's controls by name.

import { esperarQue } from './arnes.js';
import { invocarEnPagina } from './ayudas_pantallas.js';
import { nombreUnico } from './inventario_apoyo.js';

export const textoDe = (pg, selector) => pg.locator(selector).first().textContent();

/** A SKU no earlier run has used (the real back end keeps what the page tests create). */
export const skuUnico = (prefijo) => nombreUnico(prefijo).replace(/\s+/g, '-').slice(0, 32);

/** Creates a product and answers its SKU; the till reloads its catalogue. */
export async function crearProducto(pg, { sku, nombre, precioUsd, stock, pesable = false, unidad, presentaciones, sinStock }) {
  await invocarEnPagina(pg, 'crear_producto', {
    input: {
      sku,
      nombre,
      precioUsd,
      impuestoPct: '0',
      stockInicial: stock,
      pesable,
      perecedero: false,
      unidad: unidad ?? (pesable ? 'kg' : 'un'),
      ...(presentaciones ? { presentaciones } : {}),
      ...(sinStock ? { sinStock: true } : {}),
    },
  });
  return sku;
}

/** Opens a shift when none is open. */
export async function asegurarTurno(pg) {
  const actual = await invocarEnPagina(pg, 'obtener_jornada_actual');
  if (actual) return actual;
  return invocarEnPagina(pg, 'abrir_jornada', { operador: 'Cajero Prueba', operadores: ['Cajero Prueba'] });
}

/** Waits for the till, has it reload its catalogue, and empties its cart. */
export async function prepararCaja(pg) {
  await pg.locator('[data-vista="caja"]').waitFor();
  await pg.evaluate(() => window.dispatchEvent(new CustomEvent('inventario_actualizado')));
  await pg.locator('[data-caja="cajero"][data-estado]').waitFor();
}

/** Shows only the product with this code and clicks one of its buttons. */
export async function tocar(pg, sku, modo = 'unidad') {
  const buscar = pg.locator('[data-caja="buscar"]');
  if ((await buscar.inputValue()) !== sku) await buscar.fill(sku);
  const boton = pg.locator(`[data-producto="${sku}"] [data-modo="${modo}"]`);
  await boton.waitFor();
  await boton.click();
}

export const linea = (pg, sku, modo = 'unidad') => pg.locator(`[data-linea="${sku}|${modo}"]`);

/** The text of the "Atencion" window, closed after reading. */
export async function leerAtencion(pg) {
  const v = pg.locator('[data-ventana="atencion"]');
  await v.waitFor();
  const texto = await v.locator('[data-atencion]').textContent();
  await v.locator('button:text("ENTENDIDO")').click();
  await v.waitFor({ state: 'detached' });
  return texto;
}

/** Opens the payment window and answers its locator. */
export async function abrirCobro(pg) {
  await pg.locator('[data-caja="cobrar"]:not([disabled])').waitFor();
  await pg.click('[data-caja="cobrar"]');
  const v = pg.locator('[data-ventana="cobro"]');
  await v.waitFor();
  return v;
}

export const stockDe = async (pg, sku) => {
  const lista = await invocarEnPagina(pg, 'listar_productos');
  return lista.find((p) => p.sku === sku)?.stock;
};

export const ventasDe = async (pg, sku) =>
  (await invocarEnPagina(pg, 'listar_ventas')).filter((v) => (v.lineas ?? []).some((l) => l.sku === sku));

/** The ticket rate the window shows, as a number ("Bs. 1.234,56" → 1234.56). */
export async function tasaDeVentana(pg) {
  const t = await textoDe(pg, '[data-pago="tasa"]');
  return Number(t.replace('Bs. ', '').replaceAll('.', '').replace(',', '.'));
}

export const esperarVentas = (pg, sku, n) =>
  esperarQue(async () => (await ventasDe(pg, sku)).length === n, { mensaje: `${n} sales of ${sku}` });
