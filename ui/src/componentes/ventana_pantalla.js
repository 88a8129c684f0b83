// The window frame of a screen's own windows (receipt, voided sales, detail,
// cashier choice): a veil over the page, a card with a title bar and "×",
// a scrolling body and an optional foot. It is drawn into the screen's own
// layer, so that it goes away with the screen; closing removes it.

import { CLASES, el } from '../nucleo/dom.js';

/**
 * @param {HTMLElement} capa where the window is put
 * @param {{titulo: string, subtitulo?: string, ancho?: string, nombre?: string}} opciones
 * @returns {{velo: HTMLElement, cuerpo: HTMLElement, pie: HTMLElement, cerrar: () => void}}
 */
export function abrirVentana(capa, { titulo, subtitulo, ancho = 'max-w-2xl', nombre = '' }) {
  const cuerpo = el('div', { class: 'px-5 py-4 space-y-4 overflow-y-auto min-h-0' });
  const pie = el('div', { class: 'px-5 py-3 border-t-2 border-brand-black flex flex-wrap justify-end gap-2 empty:hidden' });
  let velo;
  const cerrar = () => velo.remove();
  const tarjeta = el(
    'div',
    {
      class: `${CLASES.tarjeta} w-full ${ancho} max-h-[calc(100vh-2rem)] flex flex-col overflow-hidden`,
      attrs: { role: 'dialog', 'aria-modal': 'true' },
    },
    el(
      'div',
      { class: 'flex items-start justify-between gap-3 px-5 pt-4 pb-3 border-b-2 border-brand-black' },
      el(
        'div',
        { class: 'min-w-0' },
        subtitulo ? el('p', { class: 'text-xs font-bold uppercase tracking-widest text-gray-500', text: subtitulo }) : null,
        el('h2', { class: 'font-heading font-black text-xl uppercase leading-tight break-words', text: titulo }),
      ),
      el('button', {
        class: 'shrink-0 text-2xl leading-none font-bold px-1 hover:text-brand-pink',
        text: '×',
        attrs: { type: 'button', 'aria-label': 'Cerrar', 'data-cerrar': '' },
        on: { click: cerrar },
      }),
    ),
    cuerpo,
    pie,
  );
  velo = el('div', { class: `${CLASES.velo} z-50`, attrs: { 'data-ventana': nombre } }, tarjeta);
  capa.append(velo);
  return { velo, cuerpo, pie, cerrar };
}
