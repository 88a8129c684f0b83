// The till screen (CAJA). Drawn anew at each opening over the kept view-model.

import { dibujarPendiente } from './pendiente.js';

export class CajaView {
  /** @param {{contenedor: HTMLElement, vm: import('./caja_modelo.js').CajaViewModel}} opciones */
  constructor({ contenedor, vm }) {
    this.contenedor = contenedor;
    this.vm = vm;
    this.desuscribir = null;
  }

  render() {
    this.desuscribir = this.vm.suscribir(() => this.dibujar());
  }

  dibujar() {
    dibujarPendiente(this.contenedor, 'caja', 'CAJA', `Catálogo cargado: ${this.vm.productos.length} productos.`);
  }

  /** Called when another screen replaces the till. */
  destruir() {
    this.desuscribir?.();
    this.desuscribir = null;
  }
}
