// The frame of a screen whose content is still to come: its title and a
// short line, so that the navigation can open every screen.

import { CLASES, el, reemplazar } from '../nucleo/dom.js';

export function dibujarPendiente(contenedor, pantalla, titulo, texto) {
  reemplazar(
    contenedor,
    el(
      'section',
      { class: `${CLASES.tarjeta} p-6`, attrs: { 'data-vista': pantalla } },
      el('h2', { class: 'font-heading font-black text-2xl', text: titulo }),
      el('p', { class: 'text-sm text-gray-600 mt-1', text: texto }),
    ),
  );
}
