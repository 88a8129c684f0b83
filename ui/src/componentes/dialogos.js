// Page-wide notifications and questions: a toast that leaves by itself, a
// yes/no confirmation, a one-field request and the shift-closing summary.
// Each builds its own element at the end of the body and keeps no state;
// every text given to them is shown as text.

import { CLASES, el } from '../nucleo/dom.js';
import { formatearNumero, leerNumero, sinComillas } from '../nucleo/formato.js';

const DURACION_AVISO_MS = 6000;
const DESVANECER_MS = 300;

// Screens and their windows sit below z-50; the toast above them; the three
// questions (with their veil) above the toast.
const Z_AVISOS = 'z-[60]';
const Z_DIALOGO = 'z-[70]';

const COLOR_AVISO = {
  success: 'bg-green-700',
  error: 'bg-red-700',
  info: 'bg-brand-black',
};

function pilaDeAvisos() {
  let pila = document.getElementById('pila-avisos');
  if (!pila) {
    pila = el('div', {
      class: `fixed bottom-4 right-4 ${Z_AVISOS} flex flex-col-reverse items-end gap-2 max-w-md w-[calc(100%-2rem)] pointer-events-none`,
      attrs: { id: 'pila-avisos', 'aria-live': 'polite' },
    });
    document.body.append(pila);
  }
  return pila;
}

/** A toast at the bottom right: "success" green, "error" red, "info" (default) near-black. */
export function mostrarAviso(texto, tipo = 'info') {
  const color = COLOR_AVISO[tipo] ?? COLOR_AVISO.info;
  const aviso = el(
    'div',
    {
      class:
        `${color} text-white pointer-events-auto w-full flex items-start gap-3 px-4 py-3 rounded-lg ` +
        'border-2 border-brand-black shadow-brutal transition-opacity duration-300',
      attrs: { role: 'status', 'data-aviso': tipo },
    },
    el('p', { class: 'flex-1 text-sm font-semibold break-words', text: sinComillas(texto) }),
  );
  const quitar = () => aviso.remove();
  aviso.append(
    el('button', {
      class: 'shrink-0 text-xs font-bold uppercase underline underline-offset-2 hover:opacity-80',
      text: 'Cerrar',
      attrs: { type: 'button' },
      on: { click: quitar },
    }),
  );
  pilaDeAvisos().append(aviso);
  setTimeout(() => {
    aviso.style.opacity = '0';
    setTimeout(quitar, DESVANECER_MS);
  }, DURACION_AVISO_MS);
  return aviso;
}

/** The window frame shared by the questions: veil, card, title bar with "×". */
function ventana({ titulo, etiqueta, ancho = 'max-w-md', alCerrar }) {
  const cuerpo = el('div', { class: 'px-5 py-4 space-y-4' });
  const cabecera = el(
    'div',
    { class: 'flex items-start justify-between gap-3 px-5 pt-4 pb-3 border-b-2 border-brand-black' },
    el(
      'div',
      { class: 'min-w-0' },
      etiqueta ? el('p', { class: 'text-xs font-bold uppercase tracking-widest text-gray-500', text: etiqueta }) : null,
      el('h2', { class: 'font-heading font-black text-xl uppercase leading-tight break-words', text: titulo }),
    ),
    el('button', {
      class: 'shrink-0 text-2xl leading-none font-bold px-1 hover:text-brand-pink',
      text: '×',
      attrs: { type: 'button', 'aria-label': 'Cerrar', 'data-cerrar': '' },
      on: { click: alCerrar },
    }),
  );
  const tarjeta = el(
    'div',
    {
      class: `${CLASES.tarjeta} w-full ${ancho} max-h-[calc(100vh-2rem)] flex flex-col overflow-hidden`,
      attrs: { role: 'dialog', 'aria-modal': 'true' },
    },
    cabecera,
    cuerpo,
  );
  const velo = el('div', { class: `${CLASES.velo} ${Z_DIALOGO}`, attrs: { 'data-dialogo': '' } }, tarjeta);
  document.body.append(velo);
  return { velo, tarjeta, cuerpo };
}

function boton(texto, estilo, alPulsar, extra = {}) {
  return el('button', {
    class: `${CLASES.boton} ${estilo}`,
    text: texto,
    attrs: { type: 'button', ...extra },
    on: { click: alPulsar },
  });
}

/** Yes/no. "×" and "CANCELAR" answer false, "CONFIRMAR" true; the veil, Enter and Escape do nothing. */
export function confirmar(mensaje, titulo = 'CONFIRMACIÓN REQUERIDA') {
  return new Promise((resolver) => {
    let d;
    const responder = (valor) => {
      d.velo.remove();
      resolver(valor);
    };
    d = ventana({ titulo: String(titulo).toUpperCase(), alCerrar: () => responder(false) });
    d.cuerpo.append(
      el('p', { class: 'text-base leading-relaxed break-words', text: String(mensaje ?? '').replace(/\s*\n\s*/g, ' ') }),
      el(
        'div',
        { class: 'flex justify-end gap-2 pt-1' },
        boton('CANCELAR', CLASES.botonBlanco, () => responder(false)),
        boton('CONFIRMAR', CLASES.botonNegro, () => responder(true)),
      ),
    );
  });
}

/** One text field. "ACEPTAR" and Enter answer its text (untrimmed); "CANCELAR", "×" and Escape null. */
export function solicitarDato(mensaje, valorInicial = '', titulo = 'SOLICITUD DE DATO') {
  return new Promise((resolver) => {
    let d;
    const responder = (valor) => {
      d.velo.remove();
      resolver(valor);
    };
    d = ventana({ titulo: String(titulo).toUpperCase(), alCerrar: () => responder(null) });
    const campo = el('input', {
      class: CLASES.campo,
      attrs: { type: 'text', value: valorInicial ?? '', autocomplete: 'off' },
      on: {
        keydown: (e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            responder(campo.value);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            responder(null);
          }
        },
      },
    });
    d.cuerpo.append(
      el('p', { class: 'text-base leading-relaxed break-words', text: mensaje }),
      campo,
      el(
        'div',
        { class: 'flex justify-end gap-2 pt-1' },
        boton('CANCELAR', CLASES.botonBlanco, () => responder(null)),
        boton('ACEPTAR', CLASES.botonNegro, () => responder(campo.value)),
      ),
    );
    campo.focus();
    campo.select();
  });
}

const importe = (v) => formatearNumero(v);

/** The shift-closing summary; true to close the shift for good. */
export function confirmarCierreJornada(resumen = {}) {
  return new Promise((resolver) => {
    let d;
    const responder = (valor) => {
      d.velo.remove();
      resolver(valor);
    };
    d = ventana({
      titulo: 'CIERRE DE JORNADA OPERATIVA',
      etiqueta: 'Auditoría y Arqueo',
      ancho: 'max-w-2xl',
      alCerrar: () => responder(false),
    });
    d.cuerpo.classList.add('overflow-y-auto');

    const cifra = (titulo, valor) =>
      el(
        'div',
        { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-brand-bg min-w-0' },
        el('p', { class: 'text-xs font-bold uppercase text-gray-600', text: titulo }),
        el('p', { class: 'font-heading font-black text-lg break-words', text: valor }),
      );
    const linea = (titulo, valor) =>
      el(
        'div',
        { class: 'flex justify-between gap-3 text-sm' },
        el('span', { class: 'font-semibold text-gray-600', text: titulo }),
        el('span', { class: 'font-bold text-right break-words', text: valor }),
      );

    const metodos = Object.entries(resumen.porMetodo ?? {});
    const filas = metodos.length
      ? metodos.map(([nombre, m]) => {
          const n = leerNumero(m?.transacciones);
          return el(
            'div',
            { class: 'grid grid-cols-[1fr_auto_auto_auto] gap-3 items-center text-sm py-1.5 border-b border-brand-gray' },
            el('span', { class: 'font-bold break-words', text: nombre }),
            el('span', { class: 'text-gray-600', text: `${n} comprobante${n === 1 ? '' : 's'}` }),
            el('span', { class: 'font-semibold text-right', text: `$ ${importe(m?.usd)}` }),
            el('span', { class: 'font-semibold text-right', text: `Bs. ${importe(m?.bs)}` }),
          );
        })
      : [el('p', { class: 'text-sm text-gray-600', text: 'Sin transacciones registradas en este turno.' })];

    d.cuerpo.append(
      el('p', {
        class: 'text-sm',
        text: 'Verifica el cuadre físico de caja y terminales antes de consolidar el informe final:',
      }),
      el(
        'div',
        { class: 'grid grid-cols-3 gap-3' },
        cifra('Venta Total USD', `$ ${importe(resumen.totalUsd)}`),
        cifra('Venta Total Bs.', `Bs. ${importe(resumen.totalBs)}`),
        cifra('Tickets Emitidos', String(resumen.totalTickets ?? 0)),
      ),
      el(
        'div',
        { class: 'space-y-1' },
        linea('Apertura:', resumen.inicioStr ?? '-'),
        linea('Operadores:', resumen.operadores ?? 'Principal'),
        linea(
          'Vuelto Pagado / Retenido:',
          `Bs. ${importe(resumen.vueltoPagadoBs)} / Bs. ${importe(resumen.vueltoRetenidoBs)}`,
        ),
        linea(
          'Redondeos voluntarios (ingreso):',
          `Bs. ${importe(resumen.redondeoBs ?? 0)} · $ ${importe(resumen.redondeoUsd ?? 0)}`,
        ),
      ),
      el(
        'div',
        {},
        el('h3', { class: 'font-heading font-bold uppercase text-sm mb-1', text: 'Arqueo Discriminado por Método de Pago' }),
        el('div', { class: 'max-h-48 overflow-y-auto pr-1' }, filas),
      ),
      el(
        'div',
        { class: 'flex flex-wrap justify-end gap-2 pt-1' },
        boton('VOLVER A REVISAR', CLASES.botonBlanco, () => responder(false)),
        boton('CONFIRMAR CIERRE DEFINITIVO', 'bg-red-700 text-white', () => responder(true)),
      ),
    );
  });
}
