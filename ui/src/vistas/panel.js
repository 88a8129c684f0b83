// The owner panel screen (PANEL), over the kept panel view-model.

import { dibujarPendiente } from './pendiente.js';

export class PanelView {
  /** @param {{contenedor: HTMLElement, vm: import('./panel_modelo.js').PanelViewModel}} opciones */
  constructor({ contenedor, vm }) {
    this.contenedor = contenedor;
    this.vm = vm;
  }

  async render() {
    await this.vm.cargar();
    dibujarPendiente(this.contenedor, 'panel', 'PANEL', 'Diagnóstico financiero y control del dueño(a).');
  }
}
