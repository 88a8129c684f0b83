// The page's button look without its padding, for buttons that set their
// own size: utility classes of one property do not override each other by
// their order in the class list, so the padding is left to the caller.

import { CLASES } from '../nucleo/dom.js';

export const BOTON = CLASES.boton.replace('px-4 py-2', '').replace(/\s+/g, ' ').trim();
