// PanelViewModel: the owner panel's state, kept for the whole page load.

import { api } from '../nucleo/api.js';

export class PanelViewModel {
  constructor(modelo, servicio = api) {
    this.modelo = modelo;
    this.api = servicio;
    this.datos = null;
  }

  async cargar() {
    this.datos = await this.api.panel();
    return this.datos;
  }
}
