// A screen's own toast: bottom right, green for success, red for an error,
// near-black otherwise, the text without double quotes and a "cerrar"
// button; it leaves after 8 s without fading. Several may stand at once.

import { el } from '../nucleo/dom.js';
import { sinComillas } from '../nucleo/formato.js';

export const DURACION_TOAST_MS = 8000;

const COLOR = { success: 'bg-green-700', error: 'bg-red-700', info: 'bg-brand-black' };

function pila() {
  let p = document.getElementById('pila-toast-pantalla');
  if (!p) {
    p = el('div', {
      class: 'fixed bottom-4 right-4 z-[60] flex flex-col-reverse items-end gap-2 max-w-md w-[calc(100%-2rem)] pointer-events-none',
      attrs: { id: 'pila-toast-pantalla', 'aria-live': 'polite' },
    });
    document.body.append(p);
  }
  return p;
}

export function mostrarToast(texto, tipo = 'info') {
  const toast = el(
    'div',
    {
      class:
        `${COLOR[tipo] ?? COLOR.info} text-white pointer-events-auto w-full flex items-start gap-3 px-4 py-3 ` +
        'rounded-lg border-2 border-brand-black shadow-brutal',
      attrs: { role: 'status', 'data-toast': tipo },
    },
    el('p', { class: 'flex-1 text-sm font-semibold break-words', text: sinComillas(texto) }),
  );
  const quitar = () => toast.remove();
  toast.append(
    el('button', {
      class: 'shrink-0 text-xs font-bold underline underline-offset-2',
      text: 'cerrar',
      attrs: { type: 'button' },
      on: { click: quitar },
    }),
  );
  pila().append(toast);
  setTimeout(quitar, DURACION_TOAST_MS);
  return toast;
}
