// Building page elements. Every text reaches the page through textContent,
// never as markup: names, labels and error texts come from the user or the
// back end and must show literally ("<b>" stays "<b>").

/**
 * el('button', { class: '...', text: 'ENTRAR', attrs: { type: 'button' }, on: { click } }, ...hijos)
 * Children are elements, texts (added as text nodes) or null/false (skipped).
 */
export function el(etiqueta, opciones = {}, ...hijos) {
  const nodo = document.createElement(etiqueta);
  const { class: clase, text, attrs, on, dataset, style } = opciones;
  if (clase) nodo.className = clase;
  if (text !== undefined && text !== null) nodo.textContent = String(text);
  if (attrs) {
    for (const [nombre, valor] of Object.entries(attrs)) {
      if (valor === false || valor === null || valor === undefined) continue;
      if (nombre === 'value') nodo.value = String(valor);
      else nodo.setAttribute(nombre, valor === true ? '' : String(valor));
    }
  }
  if (dataset) Object.assign(nodo.dataset, dataset);
  if (style) Object.assign(nodo.style, style);
  if (on) for (const [evento, fn] of Object.entries(on)) nodo.addEventListener(evento, fn);
  agregar(nodo, hijos);
  return nodo;
}

export function agregar(nodo, hijos) {
  for (const hijo of hijos.flat(Infinity)) {
    if (hijo === null || hijo === undefined || hijo === false) continue;
    nodo.append(hijo instanceof Node ? hijo : document.createTextNode(String(hijo)));
  }
  return nodo;
}

/** Replaces everything inside `nodo` with `hijos`. */
export function reemplazar(nodo, ...hijos) {
  nodo.replaceChildren();
  return agregar(nodo, hijos);
}

/** Shared class lists of the page's look: white cards, hard shadows, buttons that lift. */
export const CLASES = {
  tarjeta: 'bg-white border-2 border-brand-black shadow-brutal rounded-xl',
  boton:
    'inline-flex items-center justify-center gap-1.5 font-heading font-bold uppercase tracking-wide ' +
    'border-2 border-brand-black rounded-lg px-4 py-2 shadow-brutal-sm transition ' +
    'hover:-translate-x-px hover:-translate-y-px hover:shadow-brutal ' +
    'active:translate-x-px active:translate-y-px active:shadow-none ' +
    'disabled:opacity-50 disabled:cursor-not-allowed disabled:hover:translate-x-0 disabled:hover:translate-y-0 disabled:hover:shadow-brutal-sm',
  botonNegro: 'bg-brand-black text-white',
  botonBlanco: 'bg-white text-brand-black',
  botonAmarillo: 'bg-brand-yellow text-white',
  botonAzul: 'bg-brand-pink text-white',
  campo:
    'w-full border-2 border-brand-black rounded-lg px-3 py-2 bg-white font-body text-base ' +
    'focus:outline-none focus:ring-4 focus:ring-brand-pink/25',
  etiqueta: 'block font-heading font-bold text-sm uppercase tracking-wide mb-1',
  velo: 'fixed inset-0 bg-black/60 flex items-center justify-center p-4',
};
