// The inventory screen (INVENTARIO). Built anew at each opening; `restringido`
// is the catalogue without prices or stock, for an operator without the PIN.

import { dibujarPendiente } from './pendiente.js';

export class InventarioView {
  /** @param {{contenedor: HTMLElement, modelo: import('../nucleo/modelo_app.js').ModeloApp, restringido?: boolean}} opciones */
  constructor({ contenedor, modelo, restringido = false }) {
    this.contenedor = contenedor;
    this.modelo = modelo;
    this.restringido = restringido;
  }

  async render() {
    dibujarPendiente(
      this.contenedor,
      'inventario',
      'INVENTARIO',
      this.restringido ? 'Catálogo sin precios ni stock.' : 'Catálogo, stock y movimientos.',
    );
  }
}
