// CajaViewModel: the till's state for the whole page load: a copy of the
// catalogue, the search and its pages, the cart with the rate locked for the
// ticket, and the charge. Created at the first opening of the till, so that
// the cart survives switching screens. Every refusal is a text, never a throw,
// except the charge, whose failure goes to the payment window.

import { api } from '../nucleo/api.js';
import { claveBusqueda } from '../nucleo/busqueda.js';
import { Decimal } from '../nucleo/decimal.js';
import { leerDecimal } from '../nucleo/formato.js';
import {
  PASO_PESABLE,
  POR_PAGINA_PROD,
  cantidadDeLinea,
  claveIdempotencia,
  esPesable,
  filtrarProductos,
  modoDeVenta,
  paginaDe,
  tasaParaBloquear,
  textoCantidad,
  totalPaginas,
  unidadDeLinea,
  unidadesEnCarrito,
} from './caja_calculos.js';

/** @typedef {{sku: string, nombre: string, precioUsd: Decimal, cantidad: Decimal, pesable: boolean, modoVenta: string}} LineaCarrito */

export class CajaViewModel {
  constructor(modelo, servicio = api) {
    this.modelo = modelo;
    this.api = servicio;
    this.productos = [];
    this.claves = [];
    this.porSku = new Map();
    /** @type {LineaCarrito[]} */
    this.carrito = [];
    this.busqueda = '';
    this.paginaProd = 1;
    this.POR_PAGINA_PROD = POR_PAGINA_PROD;
    /** @type {Decimal|null} */
    this.tasaBloqueadaTicket = null;
    this.oyentes = [];
    this.filtroCache = null;
    /** Goes up with every change of the cart or of its locked rate (the till redraws the cart only then). */
    this.versionCarrito = 0;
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

  cambioCarrito() {
    this.versionCarrito += 1;
    this.notificar();
  }

  /** Takes a catalogue as `listar_productos` answers it. */
  ponerProductos(productos) {
    this.productos = Array.isArray(productos) ? productos : [];
    this.claves = this.productos.map(claveBusqueda);
    this.porSku = new Map(this.productos.map((p) => [String(p.sku), p]));
    this.filtroCache = null;
  }

  async cargar() {
    this.ponerProductos(await this.api.productos());
    this.notificar();
  }

  refrescarInventario() {
    return this.cargar();
  }

  // --- Search and pages ---------------------------------------------------

  setBusqueda(texto) {
    this.busqueda = String(texto ?? '');
    this.paginaProd = 1;
    this.notificar();
  }

  productosFiltrados() {
    const c = this.filtroCache;
    if (c && c.productos === this.productos && c.busqueda === this.busqueda) return c.lista;
    const lista = filtrarProductos(this.productos, this.claves, this.busqueda);
    this.filtroCache = { productos: this.productos, busqueda: this.busqueda, lista };
    return lista;
  }

  totalProductosFiltrados() {
    return this.productosFiltrados().length;
  }

  totalPaginas() {
    return totalPaginas(this.totalProductosFiltrados(), POR_PAGINA_PROD);
  }

  paginaActual() {
    return this.paginaProd;
  }

  visibles() {
    const { pagina, items } = paginaDe(this.productosFiltrados(), this.paginaProd, POR_PAGINA_PROD);
    this.paginaProd = pagina;
    return items;
  }

  paginaSiguiente() {
    if (this.paginaProd >= this.totalPaginas()) return;
    this.paginaProd += 1;
    this.notificar();
  }

  paginaAnterior() {
    if (this.paginaProd <= 1) return;
    this.paginaProd -= 1;
    this.notificar();
  }

  /** The product whose code is exactly the text (trimmed, upper-cased), for quick entry. */
  productoPorCodigo(texto) {
    const sku = String(texto ?? '').trim().toUpperCase();
    return sku ? this.porSku.get(sku) ?? null : null;
  }

  // --- Cart -----------------------------------------------------------------

  lineasCarrito() {
    return this.carrito;
  }

  /** The rate that prices this ticket: the locked one, else the working rate (rounded as it would be locked). */
  tasaTicket() {
    return this.tasaBloqueadaTicket ?? this.modelo.tasaDecimal().redondear(2);
  }

  totalUsd() {
    return this.carrito.reduce((s, l) => s.sumar(l.precioUsd.multiplicar(l.cantidad)), Decimal.cero());
  }

  totalBs() {
    return this.totalUsd().multiplicar(this.tasaTicket());
  }

  /** Locks the working rate for the ticket when none is locked and it is above 0. */
  bloquearTasa(valor = this.modelo.tasaDecimal()) {
    if (this.tasaBloqueadaTicket) return this.tasaBloqueadaTicket;
    this.tasaBloqueadaTicket = tasaParaBloquear(valor);
    return this.tasaBloqueadaTicket;
  }

  /** Adds one step of a product in a sale mode; null, or the refusal's text. */
  agregar(sku, modo = 'unidad') {
    const producto = this.porSku.get(String(sku)) ?? this.productoPorCodigo(sku);
    if (!producto) return 'Producto no encontrado';
    return this.empujar(producto, modo);
  }

  empujar(producto, modo = 'unidad') {
    const m = modoDeVenta(producto, modo);
    const pesable = esPesable(producto, m.tipo);
    const paso = Decimal.de(pesable ? PASO_PESABLE : 1);
    const sku = String(producto.sku);
    const linea = this.carrito.find((l) => l.sku === sku && l.modoVenta === m.modo) ?? null;
    const nueva = (linea ? linea.cantidad : Decimal.cero()).sumar(paso);
    if (!producto.sinStock) {
      const suma = unidadesEnCarrito(this.carrito, producto, sku, linea).sumar(nueva.multiplicar(m.factor));
      if (leerDecimal(producto.stock).comparar(suma) < 0) {
        return `Stock insuficiente para ${producto.nombre}. Disponible: ${textoCantidad(producto.stock)}, Solicitado: ${suma.aTextoCorto()}`;
      }
    }
    this.bloquearTasa();
    if (linea) linea.cantidad = cantidadDeLinea(nueva, linea.pesable);
    else {
      this.carrito.push({ sku, nombre: String(producto.nombre ?? ''), precioUsd: m.precio, cantidad: paso, pesable, modoVenta: m.modo });
    }
    this.cambioCarrito();
    return null;
  }

  cambiarCantidad(sku, cantidad, modo) {
    const linea = this.carrito.find((l) => l.sku === sku && (modo === undefined || l.modoVenta === modo));
    if (!linea) return null;
    const q = cantidadDeLinea(cantidad, linea.pesable);
    const producto = this.porSku.get(sku);
    if (q.comparar(linea.cantidad) > 0 && producto && !producto.sinStock) {
      const factor = modoDeVenta(producto, linea.modoVenta).factor;
      const suma = unidadesEnCarrito(this.carrito, producto, sku, linea).sumar(q.multiplicar(factor));
      if (suma.comparar(leerDecimal(producto.stock)) > 0) {
        const u = unidadDeLinea(producto);
        return `Stock insuficiente para ${producto.nombre}. Disponible: ${producto.stock} ${u}, Solicitado: ${suma.aTextoCorto()} ${u}`;
      }
    }
    linea.cantidad = q;
    if (q.esCero()) this.quitar(sku, linea.modoVenta);
    else this.cambioCarrito();
    return null;
  }

  quitar(sku, modo) {
    this.carrito = this.carrito.filter((l) => !(l.sku === sku && (modo === undefined || l.modoVenta === modo)));
    if (!this.carrito.length) this.tasaBloqueadaTicket = null;
    this.cambioCarrito();
  }

  vaciar() {
    this.carrito = [];
    this.tasaBloqueadaTicket = null;
    this.cambioCarrito();
  }

  /** The cart as the charge commands read it. */
  items() {
    return this.carrito.map((l) => ({ sku: l.sku, cantidad: l.cantidad.aTextoCorto(), modoVenta: l.modoVenta }));
  }

  /**
   * The totals of the payment window at the ticket's rate. Without a locked
   * rate (the working rate was not above 0 at the first item) the back end's
   * rate of the preview is locked, rounded, and the cart priced again at it.
   */
  async previsualizar() {
    let tasa = this.tasaBloqueadaTicket ?? this.bloquearTasa();
    let r = await this.api.previsualizarCobro(this.items(), tasa ? tasa.aTexto(2) : undefined);
    if (!tasa) {
      tasa = this.bloquearTasa(r?.tasaAplicada);
      if (!tasa) return { totalUsd: leerDecimal(r?.totalUsd), totalBs: leerDecimal(r?.totalBs), tasa: Decimal.cero() };
      this.cambioCarrito();
      r = await this.api.previsualizarCobro(this.items(), tasa.aTexto(2));
    }
    return { totalUsd: leerDecimal(r?.totalUsd), totalBs: leerDecimal(r?.totalBs), tasa };
  }

  /**
   * The charge. A new idempotency key for every call. On success the cart is
   * emptied and the ticket answered, whether or not the product reload after
   * it succeeds (the sale is recorded either way).
   */
  async cobrar(montoRecibidoBs, pagos, resolucionVuelto, tasa) {
    if (!this.carrito.length) throw new Error('Carrito vacio');
    const sumas = new Map();
    for (const l of this.carrito) {
      const producto = this.porSku.get(l.sku);
      if (!producto) continue;
      const factor = modoDeVenta(producto, l.modoVenta).factor;
      sumas.set(l.sku, (sumas.get(l.sku) ?? Decimal.cero()).sumar(l.cantidad.multiplicar(factor)));
    }
    for (const [sku, suma] of sumas) {
      const p = this.porSku.get(sku);
      if (!p.sinStock && suma.comparar(leerDecimal(p.stock)) > 0) {
        const u = unidadDeLinea(p);
        throw new Error(`Stock insuficiente para ${p.nombre}. Disponible: ${p.stock} ${u}, En carrito: ${suma.aTextoCorto()} ${u}`);
      }
    }
    const t = leerDecimal(tasa ?? this.tasaTicket());
    const ticket = await this.api.registrarVenta(
      this.items(),
      montoRecibidoBs ? String(montoRecibidoBs) : '0',
      pagos,
      resolucionVuelto,
      claveIdempotencia(),
      t.esPositivo() ? t.aTexto(2) : undefined,
    );
    this.vaciar();
    try {
      await this.cargar();
    } catch (e) {
      console.warn('No se pudo recargar el catálogo tras el cobro', e);
    }
    return ticket;
  }
}
