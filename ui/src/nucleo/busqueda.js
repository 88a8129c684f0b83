// How the page's product searches compare a typed text with names and codes:
// as the back end's history search does, trimmed and lower-cased with the
// accented Latin letters folded to their plain letter ("Maíz" is "maiz",
// "Ñame" is "name"), and a search of several words finds what holds every
// one of them, in any order ("pan harina" finds "Harina PAN").

// The letters the back end folds, and the letter each becomes.
const PLEGADO = /[\u00e0-\u00e4\u00e7\u00e8-\u00ef\u00f1\u00f2-\u00f6\u00f9-\u00fc]/g;
const LETRA = {
  à: 'a', á: 'a', â: 'a', ã: 'a', ä: 'a',
  ç: 'c',
  è: 'e', é: 'e', ê: 'e', ë: 'e',
  ì: 'i', í: 'i', î: 'i', ï: 'i',
  ñ: 'n',
  ò: 'o', ó: 'o', ô: 'o', õ: 'o', ö: 'o',
  ù: 'u', ú: 'u', û: 'u', ü: 'u',
};

/** A text as searches compare it: trimmed, lower case, accents folded. */
export function normalizarBusqueda(texto) {
  return String(texto ?? '').trim().toLowerCase().replace(PLEGADO, (c) => LETRA[c]);
}

/** The words of a search, each as `normalizarBusqueda` gives it; none for a blank text. */
export function palabrasBusqueda(texto) {
  const t = normalizarBusqueda(texto);
  return t ? t.split(/\s+/) : [];
}

/** The search key of a product: its name and its code, as searches compare them. */
export function claveBusqueda(p) {
  return `${normalizarBusqueda(p?.nombre)}\u0001${normalizarBusqueda(p?.sku)}`;
}

/** Whether a normalised text holds every word. */
export function contieneTodas(clave, palabras) {
  for (const p of palabras) if (!clave.includes(p)) return false;
  return true;
}
