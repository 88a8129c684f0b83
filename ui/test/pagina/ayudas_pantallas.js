// Helpers of the page tests of the panel, sales and search screens.

import { mkdirSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { CAPTURAS, desbordes } from './arnes.js';

/**
 * Runs a command of whatever back end the page talks to: the program's
 * bridge when there is one, else the sample shop (in the bridge's shape).
 */
export function invocarEnPagina(pagina, comando, argumentos = {}) {
  return pagina.evaluate(
    ([c, a]) => {
      const puente = window.__VELMORA__ ?? window.__VELMORA_MUESTRA__;
      return puente.invocar(c, a);
    },
    [comando, argumentos],
  );
}

/** "yyyy-mm-dd" of the Caracas day `dias` days from now (UTC−4 all year). */
export function fechaCaracas(dias = 0, ahoraMs = Date.now()) {
  return new Date(ahoraMs - 4 * 3600 * 1000 + dias * 86400000).toISOString().slice(0, 10);
}

/** Unix seconds of 00:00 of a "yyyy-mm-dd" Caracas day. */
export function inicioCaracas(fecha) {
  return Date.parse(`${fecha}T04:00:00Z`) / 1000;
}

export async function abrirPantalla(pagina, pantalla) {
  await pagina.locator('#nav-actions-desktop [data-pantalla="caja"]').waitFor();
  await pagina.click(`#nav-actions-desktop [data-pantalla="${pantalla}"]`);
  await pagina.locator(`[data-vista="${pantalla}"]`).waitFor();
}

export async function sinDesbordes(pagina, que) {
  const d = await desbordes(pagina);
  assert.deepEqual(d.fuera, [], `${que}: elements past the right edge`);
  assert.equal(d.scrollHorizontal, false, `${que}: horizontal scroll`);
}

/** A screenshot of the whole page (long screens), beside the harness's window-sized ones. */
/**
 * The option texts of the selects under `selector` that their field cannot
 * show whole (measured in the field's own font, less its padding and the
 * arrow): whichever option is chosen must be read entire.
 */
export function opcionesCortadas(pagina, selector) {
  return pagina.locator(selector).evaluateAll((selects) => {
    const lienzo = document.createElement('canvas').getContext('2d');
    const cortadas = [];
    for (const s of selects) {
      const estilo = getComputedStyle(s);
      lienzo.font = `${estilo.fontWeight} ${estilo.fontSize} ${estilo.fontFamily}`;
      const libre = s.clientWidth - parseFloat(estilo.paddingLeft) - Math.max(parseFloat(estilo.paddingRight), 24);
      for (const o of s.options) if (lienzo.measureText(o.text).width > libre) cortadas.push(`${o.text} (${Math.round(libre)} px)`);
    }
    return cortadas;
  });
}

export async function capturarCompleta(pagina, nombre) {
  mkdirSync(CAPTURAS, { recursive: true });
  const t = pagina.viewportSize();
  const archivo = path.join(CAPTURAS, `${nombre}-completa-${t.width}x${t.height}.png`);
  await pagina.screenshot({ path: archivo, fullPage: true, animations: 'disabled' });
  return archivo;
}

/** The bytes of a download that `accion` starts, with its suggested name. */
export async function descargar(pagina, accion) {
  const [descarga] = await Promise.all([pagina.waitForEvent('download'), accion()]);
  const flujo = await descarga.createReadStream();
  const trozos = [];
  for await (const t of flujo) trozos.push(t);
  return { nombre: descarga.suggestedFilename(), bytes: Buffer.concat(trozos) };
}
