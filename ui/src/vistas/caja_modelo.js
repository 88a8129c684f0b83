// CajaViewModel: the till's state for the whole page load (catalogue copy,
// search, cart with its locked rate). Only what the app shell needs so far:
// it is created at the first opening of the till and loads the catalogue.

import { api } from '../nucleo/api.js';

export class CajaViewModel {
  constructor(modelo, servicio = api) {
    this.modelo = modelo;
    this.api = servicio;
    this.productos = [];
    this.oyentes = [];
  }

  suscribir(oyente) {
    this.oyentes.push(oyente);
    oyente(this);
    return () => {
      this.oyentes = this.oyentes.filter((o) => o !== oyente);
    };
  }

  notificar() {
    for (const oyente of [...this.oyentes]) oyente(this);
  }

  async cargar() {
    const productos = await this.api.productos();
    this.productos = Array.isArray(productos) ? productos : [];
    this.notificar();
  }

  refrescarInventario() {
    return this.cargar();
  }
}
