// ModeloApp: the page-wide store every screen reads: the business
// configuration and the working exchange rate that prices the till, with
// listeners told after every change. Single script thread: no sharing
// concerns beyond the order in which answers arrive.

import { api } from './api.js';
import { Decimal } from './decimal.js';
import { formatearNumero, leerDecimal } from './formato.js';

export class ModeloApp {
  constructor(servicio = api) {
    this.api = servicio;
    /** ConfigDto or null */
    this.config = null;
    /** Bs per dollar; a rate of 0 or below is never taken. */
    this.tasa = Decimal.cero();
    this.oyentes = [];
  }

  suscribir(oyente) {
    this.oyentes.push(oyente);
    return () => {
      this.oyentes = this.oyentes.filter((o) => o !== oyente);
    };
  }

  notificar() {
    for (const oyente of [...this.oyentes]) oyente(this);
  }

  async cargarConfig() {
    this.config = (await this.api.config()) ?? null;
    return this.config;
  }

  getConfig() {
    return this.config;
  }

  async inicializar(nombre, rubros, pinDueno, privacidadInventario) {
    await this.api.inicializar(nombre, rubros, pinDueno, privacidadInventario);
    await this.cargarConfig();
    this.notificar();
  }

  tieneCapacidad(bit) {
    const capacidades = this.config?.capacidades;
    if (!this.config || !capacidades) return true;
    return (capacidades & bit) !== 0;
  }

  tieneRubro() {
    return true;
  }

  /**
   * Takes a new working rate (number, decimal text or Decimal). One that is
   * not a finite number above 0 is ignored: it would price sales at nothing.
   * True when taken.
   */
  setTasa(valor) {
    const d = leerDecimal(valor);
    if (!d.esPositivo()) return false;
    this.tasa = d;
    this.notificar();
    return true;
  }

  /** The working rate as a number (0 until one is known). */
  tasaActual() {
    return this.tasa.aNumero();
  }

  /** The working rate, exact. */
  tasaDecimal() {
    return this.tasa;
  }

  /** es-VE text of a dollar price in bolívars at the working rate. */
  bs(precioUsd) {
    return formatearNumero(leerDecimal(precioUsd).multiplicar(this.tasa));
  }

  hasPinSet() {
    return Boolean(this.config?.tienePin);
  }

  async verificarPin(pin) {
    return (await this.api.validarPin(pin)) === true;
  }
}
