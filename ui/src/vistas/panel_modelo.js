// PanelViewModel: the dashboard figures the owner panel shows now, kept by
// the app shell for the whole page load, so that the figures of a chosen
// period survive until the next load of the panel. One script thread.

import { api } from '../nucleo/api.js';

export class PanelViewModel {
  constructor(modelo, servicio = api) {
    this.modelo = modelo;
    this.api = servicio;
    this.datos = null;
  }

  /** Asks `datos_panel` and keeps its answer. */
  async cargar() {
    this.setDatos(await this.api.panel());
    return this.datos;
  }

  setDatos(datos) {
    this.datos = datos && typeof datos === 'object' ? datos : {};
  }

  /** The figures shown now ({} before the first load). */
  panel() {
    return this.datos ?? {};
  }
}
