// The BUSCADOR screen. Built anew at each opening.

import { dibujarPendiente } from './pendiente.js';

export class BuscadorView {
  /** @param {{contenedor: HTMLElement, modelo: import('../nucleo/modelo_app.js').ModeloApp}} opciones */
  constructor({ contenedor, modelo }) {
    this.contenedor = contenedor;
    this.modelo = modelo;
  }

  async render() {
    dibujarPendiente(this.contenedor, 'buscador', 'BUSCADOR', 'Consulta histórica de ventas, cuentas y deudas.');
  }
}
