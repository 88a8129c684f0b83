// The CUENTAS screen. Built anew at each opening.

import { dibujarPendiente } from './pendiente.js';

export class CuentasView {
  /** @param {{contenedor: HTMLElement, modelo: import('../nucleo/modelo_app.js').ModeloApp}} opciones */
  constructor({ contenedor, modelo }) {
    this.contenedor = contenedor;
    this.modelo = modelo;
  }

  async render() {
    dibujarPendiente(this.contenedor, 'cuentas', 'CUENTAS', 'Cuentas de clientes y deudas.');
  }
}
