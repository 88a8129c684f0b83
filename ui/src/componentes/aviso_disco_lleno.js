// The notice of a store that is read-only because the disk was full (at its
// start, or since a write found no room): one strip under the top bar, for as
// long as the store stays so (it writes again once there is space, without a
// restart). The back end words it (`estado_almacen`); the fallback below is
// for an answer without a text.

import { el } from '../nucleo/dom.js';

export const TEXTO_DISCO_LLENO =
  'DISCO LLENO: no queda espacio para guardar. Los datos se muestran solo para consulta; no se pueden registrar ventas ni cambios hasta liberar espacio en el disco.';

/**
 * Whether a refusal is a write the disk had no room for: its diagnosis is the
 * back end's full-disk text.
 */
export function esRechazoDeDiscoLleno(rechazo) {
  return typeof rechazo?.diagnosis === 'string' && rechazo.diagnosis.startsWith('El disco está lleno');
}

/** Shows the notice once; a second call leaves the first in place. */
export function mostrarAvisoDiscoLleno(texto) {
  const barra = document.getElementById('barra-superior');
  if (!barra || barra.querySelector('[data-aviso="disco-lleno"]')) return;
  barra.append(
    el('div', {
      class: 'bg-red-700 text-white font-heading font-bold text-sm tracking-wide px-4 py-2 text-center border-t-2 border-brand-black',
      attrs: { role: 'alert', 'data-aviso': 'disco-lleno' },
      text: typeof texto === 'string' && texto !== '' ? texto : TEXTO_DISCO_LLENO,
    }),
  );
}

/** Takes the notice away once the store writes again. */
export function quitarAvisoDiscoLleno() {
  document.querySelector('#barra-superior [data-aviso="disco-lleno"]')?.remove();
}

/** Whether the notice is shown. */
export function hayAvisoDiscoLleno() {
  return document.querySelector('#barra-superior [data-aviso="disco-lleno"]') !== null;
}
