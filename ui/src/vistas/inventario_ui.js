// Pieces the inventory screen and its windows are built from: fields with
// their input filters, labelled groups, buttons, the traffic-light colours
// and the window frame.

import { CLASES, el } from '../nucleo/dom.js';
import { cerrarDecimal, cerrarEntero, filtrarDecimal, filtrarEntero, filtrarTexto } from './inventario_calculo.js';

// The shared field and button looks, with their size classes taken out so
// that each use sets its own (two padding or width classes would leave the
// choice to the stylesheet's order).
const CAMPO_BASE = CLASES.campo.replace('w-full', '').replace('px-3 py-2', '').replace('text-base', '');
export const CAMPO = `${CAMPO_BASE} w-full px-3 py-1.5 text-sm`;
/** A narrow field of `ancho` (a width class). */
export const campoAngosto = (ancho) => `${CAMPO_BASE} ${ancho} px-2 py-1.5 text-sm`;
const BOTON_BASE = CLASES.boton.replace('px-4 py-2', '');
export const ETIQUETA = 'block font-heading font-bold text-xs uppercase tracking-wide mb-1';
export const AYUDA = 'block text-[11px] text-gray-500 mt-0.5';

/** Rewrites a field's text keeping the caret at the end when the text changed. */
function reescribir(campo, texto) {
  if (campo.value !== texto) campo.value = texto;
}

/**
 * A decimal field: filtered at each key, written out in full when left; the
 * follow-up runs after every change the user makes (also a rewrite on leaving).
 */
export function campoDecimal({ max, largo, valor = '', alCambiar, attrs = {}, clase = CAMPO }) {
  const campo = el('input', {
    class: clase,
    attrs: { type: 'text', inputmode: 'decimal', autocomplete: 'off', value: valor, ...attrs },
  });
  campo.addEventListener('input', () => {
    reescribir(campo, filtrarDecimal(campo.value, { max, largo }));
    alCambiar?.();
  });
  campo.addEventListener('change', () => {
    const antes = campo.value;
    reescribir(campo, cerrarDecimal(antes, { max, largo }));
    if (campo.value !== antes) alCambiar?.();
  });
  return campo;
}

/**
 * A whole-number field: digits only. Left empty or below the minimum, it
 * takes back what it held before (`cerrarEntero`), never a number of its own.
 */
export function campoEntero({ min, max, largo, valor = '', alCambiar, attrs = {}, clase = CAMPO }) {
  const campo = el('input', {
    class: clase,
    attrs: { type: 'text', inputmode: 'numeric', autocomplete: 'off', value: valor, ...attrs },
  });
  // What the field held when it was last left (or drawn): what it goes back to.
  let retenido = String(valor ?? '');
  campo.addEventListener('input', () => {
    reescribir(campo, filtrarEntero(campo.value, { max, largo }));
    alCambiar?.();
  });
  campo.addEventListener('change', () => {
    const antes = campo.value;
    reescribir(campo, cerrarEntero(antes, { min, max, largo, previo: retenido }));
    retenido = campo.value;
    if (campo.value !== antes) alCambiar?.();
  });
  return campo;
}

/** A name or search field under the text filter. */
export function campoTexto({ largo, valor = '', alCambiar, attrs = {}, clase = CAMPO, filtrar = true }) {
  const campo = el('input', {
    class: clase,
    attrs: { type: 'text', autocomplete: 'off', maxlength: largo, value: valor, ...attrs },
  });
  campo.addEventListener('input', () => {
    reescribir(campo, filtrar ? filtrarTexto(campo.value, largo) : campo.value.slice(0, largo));
    alCambiar?.();
  });
  return campo;
}

/** A label above its control, with an optional hint below. */
export function grupo(etiqueta, control, ayuda, clase = '') {
  return el(
    'label',
    { class: `block min-w-0 ${clase}` },
    el('span', { class: ETIQUETA, text: etiqueta }),
    control,
    ayuda ? el('span', { class: AYUDA, text: ayuda }) : null,
  );
}

export function casilla(texto, { marcada = false, alCambiar, attrs = {} } = {}) {
  const caja = el('input', {
    class: 'mt-0.5 h-4 w-4 shrink-0 accent-brand-pink',
    attrs: { type: 'checkbox', ...attrs },
  });
  caja.checked = marcada;
  if (alCambiar) caja.addEventListener('change', alCambiar);
  const fila = el(
    'label',
    { class: 'flex items-start gap-2 text-sm font-semibold cursor-pointer' },
    caja,
    el('span', { class: 'min-w-0', text: texto }),
  );
  return { caja, fila };
}

/** A button of the page's look; `extra` may set its padding (default px-4 py-2). */
export function boton(texto, estilo, alPulsar, attrs = {}, extra = '') {
  const relleno = /(^|\s)(p|px|py)-/.test(extra) ? '' : 'px-4 py-2';
  return el('button', {
    class: `${BOTON_BASE} ${relleno} ${estilo} ${extra}`,
    text: texto,
    attrs: { type: 'button', ...attrs },
    on: { click: alPulsar },
  });
}

export const BOTON_CHICO = 'px-2.5 py-1 text-xs';
/** The small square buttons of a list row ("✎", "×"). */
export const BOTON_ICONO = 'h-8 w-8 p-0 text-sm shrink-0 normal-case';

/** Colours of the traffic light: text in the stock list, badge in the catalogue. */
export const COLOR_TEXTO = {
  libre: 'text-purple-700',
  rojo: 'text-red-700',
  ambar: 'text-amber-600',
  verde: 'text-green-700',
};
export const COLOR_INSIGNIA = {
  libre: 'bg-purple-100 text-purple-800 border-purple-700',
  rojo: 'bg-red-100 text-red-800 border-red-700',
  ambar: 'bg-yellow-100 text-yellow-800 border-yellow-600',
  verde: 'bg-green-100 text-green-800 border-green-700',
};

// The screen's windows lie above the top bar (z-30) and below the toasts
// (z-60) and the question dialogs (z-70); a window opened from another lies
// above it.
let ventanasAbiertas = 0;

/**
 * A window over the screen: veil, card with title, optional subtitle and
 * "×". Answers its parts and `cerrar`, which removes it.
 */
export function ventana({ titulo, subtitulo, nombre, ancho = 'max-w-2xl', alCerrar }) {
  const cuerpo = el('div', { class: 'px-5 py-4 space-y-4 overflow-y-auto min-h-0' });
  const pie = el('div', { class: 'flex flex-wrap justify-end gap-2 px-5 py-3 border-t-2 border-brand-black empty:hidden' });
  let abierta = true;
  const cerrar = () => {
    if (!abierta) return;
    abierta = false;
    ventanasAbiertas -= 1;
    velo.remove();
    alCerrar?.();
  };
  const cabecera = el(
    'div',
    { class: 'flex items-start justify-between gap-3 px-5 pt-4 pb-3 border-b-2 border-brand-black' },
    el(
      'div',
      { class: 'min-w-0' },
      el('h2', { class: 'font-heading font-black text-xl uppercase leading-tight break-words', text: titulo }),
      subtitulo ? el('p', { class: 'text-xs font-semibold text-gray-500 mt-0.5 break-all', text: subtitulo }) : null,
    ),
    el('button', {
      class: 'shrink-0 text-2xl leading-none font-bold px-1 hover:text-brand-pink',
      text: '×',
      attrs: { type: 'button', 'aria-label': 'Cerrar', 'data-cerrar': '' },
      on: { click: cerrar },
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
    pie,
  );
  const z = ventanasAbiertas === 0 ? 'z-40' : 'z-[45]';
  const velo = el('div', { class: `${CLASES.velo} ${z}`, attrs: { 'data-ventana': nombre } }, tarjeta);
  ventanasAbiertas += 1;
  document.body.append(velo);
  return { velo, tarjeta, cuerpo, pie, cerrar };
}

/**
 * The rows of named presentations ("Nombre", "Precio ($)", "Unidades", "×")
 * with "+ PRESENTACIÓN". `leer()` answers every row's texts; the caller
 * keeps the valid ones.
 */
export function editorPresentaciones({ titulo, ayuda, filas = [] }) {
  const lista = el('div', { class: 'space-y-2', attrs: { 'data-inv': 'presentaciones' } });
  const vacio = el('p', { class: 'text-xs text-gray-500', text: 'Sin presentaciones adicionales.' });
  const actualizarVacio = () => vacio.classList.toggle('hidden', lista.children.length > 0);
  const agregarFila = (fila = {}) => {
    const attrs = (texto, clave) => ({ placeholder: texto, 'aria-label': texto, 'data-pres': clave });
    const nombre = campoTexto({ largo: 30, valor: fila.nombre ?? '', filtrar: false, attrs: attrs('Nombre', 'nombre') });
    const precio = campoDecimal({ max: '99999.99', largo: 8, valor: fila.precio ?? '', attrs: attrs('Precio ($)', 'precio') });
    const unidades = campoEntero({ min: 1, max: 9999, largo: 4, valor: fila.unidades ?? '1', attrs: attrs('Unidades', 'unidades') });
    const nodo = el(
      'div',
      { class: 'grid grid-cols-[minmax(0,1fr)_6.5rem_5.5rem_auto] gap-2 items-end', attrs: { 'data-pres': 'fila' } },
      grupo('Nombre', nombre),
      grupo('Precio ($)', precio),
      grupo('Unidades', unidades),
      el('button', {
        class: 'h-9 w-9 border-2 border-brand-black rounded-lg font-bold text-lg leading-none hover:bg-red-50',
        text: '×',
        attrs: { type: 'button', 'aria-label': 'Quitar presentación', 'data-pres': 'quitar' },
        on: {
          click: () => {
            nodo.remove();
            actualizarVacio();
          },
        },
      }),
    );
    nodo._leer = () => ({ nombre: nombre.value, precio: precio.value, unidades: unidades.value });
    lista.append(nodo);
    actualizarVacio();
    return nodo;
  };
  for (const f of filas) agregarFila(f);
  actualizarVacio();
  const nodo = el(
    'div',
    { class: 'border-2 border-dashed border-brand-black/40 rounded-lg p-3 space-y-2' },
    el(
      'div',
      { class: 'flex items-start justify-between gap-2' },
      el(
        'div',
        { class: 'min-w-0' },
        el('p', { class: 'font-heading font-bold text-sm', text: titulo }),
        ayuda ? el('p', { class: 'text-[11px] text-gray-500', text: ayuda }) : null,
      ),
      boton('+ PRESENTACIÓN', CLASES.botonBlanco, () => agregarFila().querySelector('input')?.focus(), { 'data-pres': 'agregar' }, `${BOTON_CHICO} shrink-0`),
    ),
    lista,
    vacio,
  );
  return { nodo, leer: () => Array.from(lista.children, (f) => f._leer()) };
}

/**
 * A list's pager: its text and, with more than one page, the previous and
 * next buttons. `clave` names its parts for the tests ("{clave}-pagina",
 * "{clave}-ant", "{clave}-sig"); `ir` receives the page to show.
 */
export function barraPaginas({ pag, texto, clave, anterior, siguiente, ir, botones = pag.paginas > 1 }) {
  return el(
    'div',
    { class: 'flex flex-wrap items-center justify-between gap-2 pt-1' },
    el('span', { class: 'text-xs font-semibold text-gray-600', text: texto, attrs: { 'data-inv': `${clave}-pagina` } }),
    botones
      ? el(
          'div',
          { class: 'flex gap-2' },
          boton(anterior, CLASES.botonBlanco, () => ir(pag.pagina - 1), { disabled: pag.pagina <= 1, 'data-inv': `${clave}-ant` }, BOTON_CHICO),
          boton(siguiente, CLASES.botonBlanco, () => ir(pag.pagina + 1), { disabled: pag.pagina >= pag.paginas, 'data-inv': `${clave}-sig` }, BOTON_CHICO),
        )
      : null,
  );
}
