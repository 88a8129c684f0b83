// The app shell's own messages in the dialog mount: the red error box, which
// stays until closed, and the recovery window after a script error.

import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { sinComillas } from '../nucleo/formato.js';

export function toastError(modalRoot, texto) {
  if (!modalRoot) return;
  reemplazar(
    modalRoot,
    el(
      'div',
      {
        class:
          'fixed bottom-4 right-4 z-[55] max-w-md w-[calc(100%-2rem)] flex items-start gap-3 bg-red-700 text-white ' +
          'border-2 border-brand-black rounded-lg shadow-brutal px-4 py-3',
        attrs: { role: 'alert', 'data-shell': 'error' },
      },
      el('p', { class: 'flex-1 text-sm font-semibold break-words', text: sinComillas(texto) }),
      el('button', {
        class: 'shrink-0 text-xs font-bold underline underline-offset-2',
        text: 'cerrar',
        attrs: { type: 'button' },
        on: { click: () => modalRoot.replaceChildren() },
      }),
    ),
  );
}

export function mostrarRecuperacion(modalRoot) {
  if (!modalRoot) return;
  reemplazar(
    modalRoot,
    el(
      'div',
      { class: `${CLASES.velo} z-[80]`, attrs: { 'data-shell': 'recuperacion' } },
      el(
        'div',
        { class: `${CLASES.tarjeta} w-full max-w-md p-6 space-y-3`, attrs: { role: 'alertdialog', 'aria-modal': 'true' } },
        el('h2', { class: 'font-heading font-black text-xl', text: 'LA INTERFAZ TUVO UN PROBLEMA' }),
        el('p', { class: 'text-sm', text: 'Tus datos estan a salvo. Puedes recargar o seguir trabajando.' }),
        el(
          'div',
          { class: 'flex justify-end gap-2 pt-1' },
          el('button', {
            class: `${CLASES.boton} ${CLASES.botonBlanco}`,
            text: 'SEGUIR',
            attrs: { type: 'button' },
            on: { click: () => modalRoot.replaceChildren() },
          }),
          el('button', {
            class: `${CLASES.boton} ${CLASES.botonNegro}`,
            text: 'RECARGAR',
            attrs: { type: 'button' },
            on: { click: () => window.location.reload() },
          }),
        ),
      ),
    ),
  );
}
