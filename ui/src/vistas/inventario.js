// The inventory screen (INVENTARIO): new products with their price
// computation, the registered catalogue, stock entries and write-offs,
// categories and tax rates. Built anew at each opening. `restringido` is the
// operator's view (the PIN gate's "VER CATÁLOGO"): prices and stock hidden,
// existing products left untouched. One script thread; the screen keeps its
// loaded lists and redraws from them.

import { api as apiPagina } from '../nucleo/api.js';
import { EVENTO_INVENTARIO_ACTUALIZADO } from '../nucleo/config.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { formatearUsd } from '../nucleo/formato.js';
import { textoDeError } from '../nucleo/puente.js';
import { confirmar, mostrarAviso } from '../componentes/dialogos.js';
import {
  MAX_PRECIO,
  cantidadMovimiento,
  contarPorCategoria,
  desdePrecio,
  entradaNuevoProducto,
  filtrarCantidadMovimiento,
  filtrarProductos,
  formatearCantidad,
  leerCampo,
  nombreCategoria,
  paginar,
  precioDesdeCosto,
  semaforoDe,
  stockDeCajas,
  textoStockCatalogo,
  textoStockRepo,
  unidadesPorCaja,
} from './inventario_calculo.js';
import {
  BOTON_CHICO,
  BOTON_ICONO,
  CAMPO,
  campoAngosto,
  COLOR_INSIGNIA,
  COLOR_TEXTO,
  boton,
  campoDecimal,
  campoEntero,
  campoTexto,
  casilla,
  barraPaginas,
  editorPresentaciones,
  grupo,
} from './inventario_ui.js';
import { abrirEdicionProducto } from './inventario_edicion.js';
import { abrirLotesFefo } from './inventario_lotes.js';

export const AVISO_OPERADOR = 'Acción no permitida en modo operador. Solicite al Dueño(a).';
const OCULTO = '•••';

const PESTANAS = [
  ['alta', 'AÑADIR PRODUCTO'],
  ['stock', 'AÑADIR / AJUSTAR STOCK'],
  ['ajustes', 'CATEGORÍAS E IMPUESTOS'],
];

const UNIDADES = [
  ['un', 'Unidad / Pieza (un.)'],
  ['kg', 'Por Peso (Kilogramos - kg)'],
  ['ml', 'Por Volumen (Mililitros - ml)'],
];

const PAUSA_TRAS_ALTA_MS = 800;

const titulo = (texto) => el('h3', { class: 'font-heading font-black text-lg leading-tight', text: texto });
const select = (opciones, attrs = {}, clase = CAMPO) =>
  el(
    'select',
    { class: clase, attrs },
    opciones.map(([valor, texto]) => el('option', { text: texto, attrs: { value: valor } })),
  );

export class InventarioView {
  /**
   * @param {{contenedor: HTMLElement, modelo: import('../nucleo/modelo_app.js').ModeloApp,
   *          restringido?: boolean, servicio?: typeof apiPagina}} opciones
   */
  constructor({ contenedor, modelo, restringido = false, servicio = apiPagina }) {
    this.contenedor = contenedor;
    this.modelo = modelo;
    this.api = servicio;
    this.duenoAutenticado = !restringido;
    this.categorias = [];
    this.tasasImpuestos = [];
    this.productos = [];
    this.semaforoStock = { rojoMax: 5, amarilloMax: 15 };
    this.tabActiva = 'alta';
    this.busquedaCatalogo = '';
    this.filtroCategoriaCatalogo = 'todas';
    this.paginaCat = 1;
    this.POR_PAGINA_CAT = 10;
    this.busquedaRepo = '';
    this.filtroCategoriaRepo = 'todas';
    this.paginaRepo = 1;
    this.POR_PAGINA_REPO = 24;
    this.paginaCategorias = 1;
    this.POR_PAGINA_CATEGORIAS = 8;
    this.montajes = {};
  }

  /** Operator mode: a private inventory opened without the owner's PIN. */
  get modoOperador() {
    return Boolean(this.modelo?.getConfig?.()?.privacidadInventario) && !this.duenoAutenticado;
  }

  async render(tab) {
    if (tab) this.tabActiva = tab;
    const [categorias, tasas, productos, semaforo] = await Promise.all([
      this.api.categorias(),
      this.api.tasasImpuestos(),
      this.api.productos(),
      this.api.obtenerSemaforoStock(),
    ]);
    this.categorias = Array.isArray(categorias) ? categorias : [];
    this.tasasImpuestos = Array.isArray(tasas) ? tasas : [];
    this.productos = Array.isArray(productos) ? productos : [];
    this.semaforoStock = {
      rojoMax: Number(semaforo?.rojoMax ?? 5),
      amarilloMax: Number(semaforo?.amarilloMax ?? 15),
    };
    // A redraw that ends after the user left for another screen draws nothing.
    if (this.raiz && !this.raiz.isConnected) return;
    this.dibujar();
    this.renderCatalogoLista();
    this.renderRepoLista();
  }

  /** Redraws on a tab after an action; a failed load is shown, the screen stays. */
  async redibujar(tab) {
    try {
      await this.render(tab);
    } catch (e) {
      mostrarAviso(textoDeError(e), 'error');
    }
  }

  async recargarProductos() {
    try {
      const productos = await this.api.productos();
      this.productos = Array.isArray(productos) ? productos : [];
    } catch (e) {
      mostrarAviso(textoDeError(e), 'error');
    }
  }

  avisarInventario() {
    window.dispatchEvent(new CustomEvent(EVENTO_INVENTARIO_ACTUALIZADO));
  }

  /** Refuses in operator mode with its toast; true when the action may go on. */
  permitido() {
    if (!this.modoOperador) return true;
    mostrarAviso(AVISO_OPERADOR, 'error');
    return false;
  }

  // --- Screen ----------------------------------------------------------------

  dibujar() {
    this.montajes = {};
    const pestanas = el(
      'div',
      { class: 'flex flex-wrap gap-2', attrs: { role: 'tablist' } },
      PESTANAS.map(([id, texto]) =>
        el('button', {
          class: `${CLASES.boton} text-sm ${id === this.tabActiva ? CLASES.botonNegro : CLASES.botonBlanco}`,
          text: texto,
          attrs: { type: 'button', role: 'tab', 'aria-selected': String(id === this.tabActiva), 'data-pestana': id },
          on: { click: () => this.cambiarPestana(id) },
        }),
      ),
    );
    const contenido =
      this.tabActiva === 'stock' ? this.pestanaStock() : this.tabActiva === 'ajustes' ? this.pestanaAjustes() : this.pestanaAlta();
    this.raiz = el(
      'div',
      { class: 'space-y-4', attrs: { 'data-vista': 'inventario', 'data-modo': this.modoOperador ? 'operador' : 'dueno' } },
      el(
        'header',
        { class: 'flex flex-wrap items-end justify-between gap-3' },
        el(
          'div',
          { class: 'min-w-0' },
          el('p', { class: 'text-xs font-bold uppercase tracking-widest text-brand-pink', text: 'INVENTARIO' }),
          el('h2', { class: 'font-heading font-black text-2xl leading-tight', text: 'Control de Inventario' }),
          el('p', {
            class: 'text-sm text-gray-600',
            text: 'Alta de productos, reposición de mercancía, categorías y tasas tributarias',
          }),
        ),
        pestanas,
      ),
      this.modoOperador
        ? el('div', {
            class: 'border-2 border-brand-black rounded-lg bg-amber-100 px-4 py-2 text-sm font-bold',
            text: 'MODO OPERADOR — Precios y stock ocultos. Acceda como administrador para ver información sensible.',
            attrs: { 'data-inv': 'banner-operador', role: 'note' },
          })
        : null,
      contenido,
    );
    reemplazar(this.contenedor, this.raiz);
  }

  cambiarPestana(id) {
    if (id === this.tabActiva) return;
    this.tabActiva = id;
    this.dibujar();
    this.renderCatalogoLista();
    this.renderRepoLista();
  }

  // --- New product ---------------------------------------------------------------

  pestanaAlta() {
    return el(
      'div',
      { class: 'grid gap-4 lg:grid-cols-[minmax(0,11fr)_minmax(0,9fr)] items-start' },
      this.formularioAlta(),
      this.tarjetaCatalogo(),
    );
  }

  formularioAlta() {
    const f = {};
    const mensaje = el('p', { class: 'text-sm font-bold min-h-[1.25rem] break-words', attrs: { 'data-inv': 'mensaje-alta', role: 'status' } });
    const limpiar = () => {
      if (mensaje.dataset.exito === '1') return;
      mensaje.textContent = '';
    };
    const desdeCosto = () => {
      const precio = precioDesdeCosto({ costo: f.costo.value, margen: f.margen.value, impuesto: f.impuesto.value });
      if (precio !== null) f.precio.value = precio;
    };
    // Whether the cost field holds what the user typed, or what the price wrote there.
    let costoEscrito = false;
    const desdeElPrecio = () => {
      const r = desdePrecio({ precio: f.precio.value, costo: f.costo.value, margen: f.margen.value, impuesto: f.impuesto.value, costoEscrito });
      if (r.margen !== undefined) f.margen.value = r.margen;
      if (r.costo !== undefined) f.costo.value = r.costo;
    };
    const desdeCajas = () => {
      if (!f.caja.caja.checked) return;
      const s = stockDeCajas(f.cajas.value, f.unidadesCaja.value);
      if (s !== null) f.stock.value = s;
    };

    f.nombre = campoTexto({ largo: 64, alCambiar: limpiar, attrs: { 'data-campo': 'nombre', placeholder: 'Ej: Harina de Maíz 1 kg' } });
    const categorias = this.categorias.length ? this.categorias.map((c) => [c.id, c.nombre]) : [['', 'General']];
    f.categoria = select(categorias, { 'data-campo': 'categoria' });
    const tasas = this.tasasImpuestos.length ? this.tasasImpuestos.map((t) => [t.porcentaje, t.nombre]) : [['0', '0%']];
    f.impuesto = select(tasas, { 'data-campo': 'impuesto' });
    f.impuesto.addEventListener('change', desdeCosto);
    f.costo = campoDecimal({
      max: MAX_PRECIO,
      largo: 8,
      alCambiar: () => {
        costoEscrito = leerCampo(f.costo.value).esPositivo();
        desdeCosto();
      },
      attrs: { 'data-campo': 'costo', placeholder: '0.00' },
    });
    f.margen = campoDecimal({ max: '999', largo: 5, valor: '30', alCambiar: desdeCosto, attrs: { 'data-campo': 'margen' } });
    f.precio = campoDecimal({
      max: MAX_PRECIO,
      largo: 8,
      alCambiar: () => {
        limpiar();
        desdeElPrecio();
      },
      attrs: { 'data-campo': 'precio', placeholder: '0.00' },
    });
    f.stock = campoDecimal({ max: '99999', largo: 7, valor: '10', alCambiar: limpiar, attrs: { 'data-campo': 'stock' } });
    f.unidad = select(UNIDADES, { 'data-campo': 'unidad' });
    f.unidad.addEventListener('change', limpiar);

    f.unidadesCaja = campoEntero({ min: 2, max: 1000, largo: 4, valor: '12', alCambiar: desdeCajas, attrs: { 'data-campo': 'unidades-caja' } });
    f.cajas = campoEntero({ min: 0, max: 9999, largo: 4, alCambiar: desdeCajas, attrs: { 'data-campo': 'cajas', placeholder: '0' } });
    const seccionCaja = el(
      'div',
      { class: 'hidden grid sm:grid-cols-2 gap-3 pl-6', attrs: { 'data-inv': 'seccion-caja' } },
      grupo('Unidades por Empaque / Caja *', f.unidadesCaja),
      grupo('Ingresar Stock Inicial en Cajas', f.cajas, 'Convierte automáticamente a unidades base'),
    );
    f.caja = casilla('¿Viene en empaque / caja con unidades sueltas?', {
      attrs: { 'data-campo': 'caja' },
      alCambiar: () => {
        seccionCaja.classList.toggle('hidden', !f.caja.caja.checked);
        limpiar();
        desdeCajas();
      },
    });

    f.paqueteNombre = campoTexto({ largo: 30, filtrar: false, attrs: { 'data-campo': 'paquete-nombre', placeholder: 'Ej: Bulto x20' } });
    f.paquetePrecio = campoDecimal({ max: MAX_PRECIO, largo: 8, attrs: { 'data-campo': 'paquete-precio', placeholder: '0.00' } });
    const seccionPaquete = el(
      'div',
      { class: 'hidden grid sm:grid-cols-2 gap-3 pl-6', attrs: { 'data-inv': 'seccion-paquete' } },
      grupo('Nombre del Empaque *', f.paqueteNombre, 'Nombre descriptivo del empaque'),
      grupo('Precio por Empaque (USD) *', f.paquetePrecio, 'Precio de venta por empaque completo'),
    );
    f.paquete = casilla('¿Tiene precio por paquete / caja único?', {
      attrs: { 'data-campo': 'paquete' },
      alCambiar: () => {
        seccionPaquete.classList.toggle('hidden', !f.paquete.caja.checked);
        limpiar();
      },
    });

    const presentaciones = editorPresentaciones({ titulo: 'Múltiples Presentaciones (Diferentes Tamaños / Empaques)' });
    const grupoStock = grupo('Stock Inicial (en unidades base)', f.stock);
    f.sinStock = casilla('Venta "Sin Stock" (Servicios / Detal libre sin inventario rígido)', {
      attrs: { 'data-campo': 'sin-stock' },
      alCambiar: () => {
        f.stock.disabled = f.sinStock.caja.checked;
        grupoStock.classList.toggle('opacity-40', f.sinStock.caja.checked);
        limpiar();
      },
    });
    f.perecedero = casilla('Producto perecedero (lotes con vencimiento y rotacion FEFO)', { attrs: { 'data-campo': 'perecedero' } });

    const guardar = boton('GUARDAR PRODUCTO O SERVICIO', CLASES.botonAzul, () => this.guardarProducto(), { 'data-inv': 'guardar-producto' }, 'w-full');
    this.form = { f, mensaje, presentaciones, guardar };

    return el(
      'section',
      { class: `${CLASES.tarjeta} p-4 min-w-0 space-y-3`, attrs: { 'data-inv': 'formulario-alta' } },
      titulo('Registrar Nuevo Producto o Servicio'),
      grupo('Nombre Comercial del Producto o Servicio *', f.nombre),
      el('div', { class: 'grid sm:grid-cols-2 gap-3' }, grupo('Categoría', f.categoria), grupo('Tasa de Impuesto', f.impuesto)),
      el(
        'div',
        { class: 'grid grid-cols-3 gap-3 rounded-lg bg-brand-bg border-2 border-brand-black/20 p-3' },
        grupo('Precio Bruto (Costo $)', f.costo, 'Costo de reposición (opcional)'),
        grupo('Margen de Ganancia (%)', f.margen, 'Utilidad deseada (%)'),
        grupo('Precio Neto Final ($) *', f.precio, 'PVP con impuesto incluido'),
      ),
      el('div', { class: 'grid sm:grid-cols-2 gap-3' }, grupoStock, grupo('Tipo de Medida / Venta', f.unidad)),
      f.caja.fila,
      seccionCaja,
      f.paquete.fila,
      seccionPaquete,
      presentaciones.nodo,
      f.sinStock.fila,
      f.perecedero.fila,
      mensaje,
      guardar,
    );
  }

  mensajeAlta(texto, tipo) {
    const m = this.form.mensaje;
    m.textContent = texto;
    m.dataset.exito = tipo === 'exito' ? '1' : '';
    m.dataset.tipo = tipo;
    m.classList.toggle('text-red-700', tipo === 'error');
    m.classList.toggle('text-green-700', tipo === 'exito');
  }

  async guardarProducto() {
    const { f, presentaciones, guardar } = this.form;
    if (guardar.disabled) return;
    const r = entradaNuevoProducto({
      nombre: f.nombre.value,
      categoriaId: f.categoria.value,
      impuesto: f.impuesto.value,
      costo: f.costo.value,
      margen: f.margen.value,
      precio: f.precio.value,
      stock: f.stock.value,
      unidad: f.unidad.value,
      sinStock: f.sinStock.caja.checked,
      perecedero: f.perecedero.caja.checked,
      caja: { activa: f.caja.caja.checked, unidades: f.unidadesCaja.value },
      paquete: { activo: f.paquete.caja.checked, nombre: f.paqueteNombre.value, precio: f.paquetePrecio.value },
      presentaciones: presentaciones.leer(),
    });
    if (r.error) {
      this.mensajeAlta(r.error, 'error');
      const campos = { nombre: f.nombre, precio: f.precio, stock: f.stock, paqueteNombre: f.paqueteNombre, paquetePrecio: f.paquetePrecio };
      campos[r.campo]?.focus();
      return;
    }
    guardar.disabled = true;
    try {
      await this.api.crearProducto(r.input);
    } catch (e) {
      guardar.disabled = false;
      this.mensajeAlta(textoDeError(e), 'error');
      return;
    }
    this.mensajeAlta('Producto o servicio registrado exitosamente.', 'exito');
    this.avisarInventario();
    setTimeout(() => this.redibujar('alta'), PAUSA_TRAS_ALTA_MS);
  }

  // --- Catalogue --------------------------------------------------------------------

  tarjetaCatalogo() {
    const cuenta = contarPorCategoria(this.productos);
    const filtro = select(
      [
        ['todas', `Todas las categorías (${this.productos.length} prods)`],
        ...this.categorias.map((c) => [c.id, `${c.nombre} (${cuenta.get(c.id) ?? 0} prods)`]),
      ],
      { 'data-inv': 'filtro-catalogo', 'aria-label': 'Categoría' },
    );
    this.montajes.filtroCatalogo = filtro;
    filtro.value = this.filtroCategoriaCatalogo;
    if (filtro.value !== this.filtroCategoriaCatalogo) {
      this.filtroCategoriaCatalogo = 'todas';
      filtro.value = 'todas';
    }
    filtro.addEventListener('change', () => {
      this.filtroCategoriaCatalogo = filtro.value;
      this.paginaCat = 1;
      this.renderCatalogoLista();
    });
    const busqueda = campoTexto({
      largo: 40,
      valor: this.busquedaCatalogo,
      attrs: { placeholder: 'Filtrar por nombre o SKU...', 'data-inv': 'busqueda-catalogo', 'aria-label': 'Filtrar por nombre o SKU' },
      alCambiar: () => {
        this.busquedaCatalogo = busqueda.value.trim().toLowerCase();
        this.paginaCat = 1;
        this.renderCatalogoLista();
      },
    });
    this.montajes.catalogo = el('div', { class: 'divide-y-2 divide-brand-gray', attrs: { 'data-inv': 'catalogo-lista' } });
    this.montajes.paginasCatalogo = el('div', { attrs: { 'data-inv': 'catalogo-paginas' } });
    return el(
      'section',
      { class: `${CLASES.tarjeta} p-4 min-w-0 space-y-3`, attrs: { 'data-inv': 'catalogo' } },
      el(
        'div',
        { class: 'flex items-baseline justify-between gap-2' },
        titulo('Catálogo Registrado'),
        el('span', { class: 'text-xs font-bold text-gray-600 shrink-0', text: `${this.productos.length} artículos`, attrs: { 'data-inv': 'catalogo-total' } }),
      ),
      // One above the other until the card is wide enough for the filter's
      // longest option ("Todas las categorías (N prods)") beside the search.
      el('div', { class: 'grid grid-cols-1 xl:grid-cols-2 gap-2' }, filtro, busqueda),
      this.montajes.catalogo,
      this.montajes.paginasCatalogo,
    );
  }

  renderCatalogoLista() {
    const lista = this.montajes.catalogo;
    if (!lista) return;
    this.pintarConteosCatalogo();
    const filtrados = filtrarProductos(this.productos, { busqueda: this.busquedaCatalogo, categoria: this.filtroCategoriaCatalogo });
    const pag = paginar(filtrados, this.paginaCat, this.POR_PAGINA_CAT);
    this.paginaCat = pag.pagina;
    if (!filtrados.length) {
      reemplazar(lista, el('p', { class: 'py-6 text-center text-sm text-gray-500', text: 'Sin coincidencias en esta categoría.' }));
    } else {
      reemplazar(lista, pag.items.map((p) => this.filaCatalogo(p)));
    }
    const texto =
      pag.paginas === 1
        ? `Pág. 1 de 1 · ${pag.total} productos`
        : `Pág. ${pag.pagina} de ${pag.paginas} · ${pag.total} prods`;
    reemplazar(
      this.montajes.paginasCatalogo,
      barraPaginas({ pag, texto, clave: 'catalogo', anterior: 'ANT.', siguiente: 'SIG.', ir: (p) => this.irPaginaCatalogo(p) }),
    );
  }

  /** The catalogue's counts as the products stand now: its total and each category's option. */
  pintarConteosCatalogo() {
    const cuenta = contarPorCategoria(this.productos);
    for (const o of this.montajes.filtroCatalogo?.options ?? []) {
      const c = this.categorias.find((x) => x.id === o.value);
      o.textContent = c ? `${c.nombre} (${cuenta.get(c.id) ?? 0} prods)` : `Todas las categorías (${this.productos.length} prods)`;
    }
    const total = this.contenedor.querySelector('[data-inv="catalogo-total"]');
    if (total) total.textContent = `${this.productos.length} artículos`;
  }

  irPaginaCatalogo(p) {
    this.paginaCat = p;
    this.renderCatalogoLista();
  }

  filaCatalogo(p) {
    const oculto = this.modoOperador;
    const luz = semaforoDe(p, this.semaforoStock);
    return el(
      'div',
      { class: 'flex items-center gap-3 py-2', attrs: { 'data-producto': p.sku } },
      el(
        'div',
        { class: 'min-w-0 flex-1' },
        el('p', { class: 'font-bold text-sm leading-snug break-words', text: p.nombre }),
        el('p', {
          class: 'text-xs text-gray-600 break-words',
          text: [nombreCategoria(p, this.categorias), oculto ? OCULTO : formatearUsd(p.precioUsd), `IVA ${formatearCantidad(p.impuestoPct)}%`].join(' · '),
          attrs: { 'data-inv': 'detalle' },
        }),
      ),
      el('span', {
        class: `shrink-0 max-w-[45%] text-right border rounded-md px-2 py-0.5 text-[11px] font-bold leading-tight ${
          oculto ? 'bg-gray-100 text-gray-600 border-gray-400' : COLOR_INSIGNIA[luz]
        }`,
        text: oculto ? OCULTO : textoStockCatalogo(p),
        attrs: { 'data-inv': 'insignia-stock', 'data-semaforo': oculto ? 'oculto' : luz },
      }),
      boton('✎', CLASES.botonBlanco, () => this.abrirModalEditarProducto(p), { 'aria-label': `Editar ${p.nombre}`, 'data-inv': 'editar' }, BOTON_ICONO),
    );
  }

  // --- Stock -----------------------------------------------------------------------------

  pestanaStock() {
    if (this.filtroCategoriaRepo !== 'todas' && !this.categorias.some((c) => c.id === this.filtroCategoriaRepo)) {
      this.filtroCategoriaRepo = 'todas';
    }
    this.montajes.chipsRepo = el('div', { class: 'flex flex-wrap gap-2', attrs: { 'data-inv': 'chips' } });
    const chips = this.montajes.chipsRepo;
    const busqueda = campoTexto({
      largo: 40,
      valor: this.busquedaRepo,
      attrs: { placeholder: 'Escribe el nombre del producto para buscar...', 'data-inv': 'busqueda-repo', 'aria-label': 'Buscar producto' },
      alCambiar: () => {
        this.busquedaRepo = busqueda.value.trim().toLowerCase();
        this.paginaRepo = 1;
        this.renderRepoLista();
      },
    });
    this.montajes.contadorRepo = el('span', { class: 'text-xs font-bold text-gray-600', attrs: { 'data-inv': 'repo-contador' } });
    this.montajes.repo = el('div', { class: 'grid gap-3 md:grid-cols-2 lg:grid-cols-3 2xl:grid-cols-4', attrs: { 'data-inv': 'repo-lista' } });
    this.montajes.paginasRepo = el('div', { attrs: { 'data-inv': 'repo-paginas' } });
    return el(
      'section',
      { class: `${CLASES.tarjeta} p-4 min-w-0 space-y-3`, attrs: { 'data-inv': 'repo' } },
      el(
        'div',
        {},
        titulo('Reposición Dinámica de Stock'),
        el('p', { class: 'text-sm text-gray-600', text: 'Explora por categoría o busca por nombre para dar entrada o salida a existencias.' }),
      ),
      chips,
      el('div', { class: 'flex flex-wrap items-center gap-3' }, el('div', { class: 'flex-1 min-w-[16rem]' }, busqueda), this.montajes.contadorRepo),
      this.montajes.repo,
      this.montajes.paginasRepo,
    );
  }

  /** The category chips with the products each holds now (a deletion or a new product changes them). */
  pintarChipsRepo() {
    const chips = this.montajes.chipsRepo;
    if (!chips) return;
    const cuenta = contarPorCategoria(this.productos);
    const chip = (id, texto) =>
      el('button', {
        class: `border-2 border-brand-black rounded-full px-3 py-1 text-xs font-bold transition ${
          this.filtroCategoriaRepo === id ? 'bg-brand-black text-white' : 'bg-white hover:bg-brand-bg'
        }`,
        text: texto,
        attrs: { type: 'button', 'aria-pressed': String(this.filtroCategoriaRepo === id), 'data-chip': id },
        on: {
          click: () => {
            this.filtroCategoriaRepo = id;
            this.paginaRepo = 1;
            this.renderRepoLista();
          },
        },
      });
    reemplazar(
      chips,
      chip('todas', `TODAS (${this.productos.length})`),
      this.categorias.map((c) => chip(c.id, `${c.nombre} (${cuenta.get(c.id) ?? 0})`)),
    );
  }

  renderRepoLista() {
    const lista = this.montajes.repo;
    if (!lista) return;
    this.pintarChipsRepo();
    const filtrados = filtrarProductos(this.productos, { busqueda: this.busquedaRepo, categoria: this.filtroCategoriaRepo });
    const pag = paginar(filtrados, this.paginaRepo, this.POR_PAGINA_REPO);
    this.paginaRepo = pag.pagina;
    const categoria = this.categorias.find((c) => c.id === this.filtroCategoriaRepo);
    this.montajes.contadorRepo.textContent =
      this.filtroCategoriaRepo === 'todas' || !categoria
        ? `${filtrados.length} de ${this.productos.length} artículos en depósito`
        : `${filtrados.length} de ${this.productos.length} artículos en ${categoria.nombre}`;
    if (!filtrados.length) {
      reemplazar(
        lista,
        el('p', { class: 'col-span-full py-8 text-center text-sm text-gray-500', text: 'No se encontraron productos en la categoría seleccionada.' }),
      );
    } else {
      reemplazar(lista, pag.items.map((p) => this.tarjetaRepo(p)));
    }
    reemplazar(
      this.montajes.paginasRepo,
      pag.paginas > 1
        ? barraPaginas({
            pag,
            texto: `Pagina ${pag.pagina} de ${pag.paginas} · ${pag.total} productos`,
            clave: 'repo',
            anterior: 'ANTERIOR',
            siguiente: 'SIGUIENTE',
            ir: (p) => this.irPaginaRepo(p),
          })
        : null,
    );
  }

  irPaginaRepo(p) {
    this.paginaRepo = p;
    this.renderRepoLista();
  }

  tarjetaRepo(p) {
    const oculto = this.modoOperador;
    const luz = semaforoDe(p, this.semaforoStock);
    const linea = oculto
      ? el('p', { class: 'text-sm', attrs: { 'data-inv': 'linea-stock' } }, 'Stock: ', el('span', { class: 'font-bold', text: OCULTO }))
      : el(
          'p',
          { class: 'text-sm break-words', attrs: { 'data-inv': 'linea-stock' } },
          'Precio: ',
          el('span', { class: 'font-bold', text: formatearUsd(p.precioUsd) }),
          ' · Stock: ',
          el('span', { class: `font-bold ${COLOR_TEXTO[luz]}`, text: textoStockRepo(p), attrs: { 'data-inv': 'stock', 'data-semaforo': luz } }),
        );
    let controles;
    if (p.sinStock) {
      controles = el('p', { class: 'text-xs font-semibold text-purple-700', text: 'Sin control de existencias físicas.' });
    } else {
      const porCaja = unidadesPorCaja(p);
      const modo = porCaja
        ? select([['unidad', 'Unidad'], ['caja', `Caja (${porCaja} un.)`]], { 'data-inv': 'modo', 'aria-label': 'Unidad o caja' }, campoAngosto('w-auto min-w-0'))
        : null;
      // Typed as it comes: a quantity the action cannot take is refused, never cut to fit.
      const cantidad = el('input', {
        class: campoAngosto('flex-1 min-w-0'),
        attrs: { type: 'text', inputmode: 'decimal', autocomplete: 'off', maxlength: '12', placeholder: 'Cant.', 'aria-label': 'Cant.', 'data-inv': 'cantidad' },
        on: {
          input: (e) => {
            const limpio = filtrarCantidadMovimiento(e.target.value);
            if (limpio !== e.target.value) e.target.value = limpio;
          },
        },
      });
      const accion = (texto, tipo, estilo) =>
        boton(texto, estilo, () => this.accionStock(p, tipo, cantidad, modo), { 'data-accion': tipo }, `${BOTON_CHICO} flex-1 whitespace-nowrap`);
      controles = el(
        'div',
        { class: 'space-y-2' },
        el('div', { class: 'flex gap-2' }, modo, cantidad),
        el(
          'div',
          { class: 'flex gap-1.5' },
          accion('+ ENTRADA', 'entrada', 'bg-green-700 text-white'),
          accion('- REDUCIR', 'reducir', CLASES.botonBlanco),
          accion('- MERMA', 'merma', 'bg-red-700 text-white'),
        ),
      );
    }
    return el(
      'article',
      { class: 'border-2 border-brand-black rounded-lg p-3 bg-white space-y-2 min-w-0', attrs: { 'data-producto': p.sku } },
      el(
        'div',
        { class: 'flex items-start gap-2' },
        el(
          'div',
          { class: 'min-w-0 flex-1' },
          el('p', { class: 'text-[11px] font-bold uppercase tracking-wide text-gray-500 break-words', text: nombreCategoria(p, this.categorias) }),
          el('p', { class: 'font-bold text-sm leading-snug break-words', text: p.nombre }),
        ),
        boton('✎', CLASES.botonBlanco, () => this.abrirModalEditarProducto(p), { 'aria-label': `Editar ${p.nombre}`, 'data-inv': 'editar' }, BOTON_ICONO),
        boton(
          '×',
          CLASES.botonBlanco,
          () => this.eliminarProducto(p),
          { 'aria-label': `Eliminar ${p.nombre}`, 'data-inv': 'eliminar' },
          `${BOTON_ICONO} hover:bg-red-50`,
        ),
      ),
      linea,
      controles,
    );
  }

  async accionStock(p, tipo, campo, modo) {
    if (!this.permitido()) return;
    const leida = cantidadMovimiento(campo.value);
    if (leida.error) {
      mostrarAviso(leida.error, 'error');
      campo.focus();
      return;
    }
    let { cantidad } = leida;
    if (modo?.value === 'caja') cantidad = cantidad.multiplicar(unidadesPorCaja(p));
    const texto = cantidad.aTexto();
    try {
      if (tipo === 'entrada') await this.api.compraStock(p.sku, texto);
      else if (tipo === 'reducir') await this.api.reducirStock(p.sku, texto);
      else await this.api.merma(p.sku, texto, null);
    } catch (e) {
      mostrarAviso(textoDeError(e), 'error');
      return;
    }
    await this.recargarProductos();
    this.avisarInventario();
    this.renderCatalogoLista();
    this.renderRepoLista();
  }

  async eliminarProducto(p) {
    if (!this.permitido()) return;
    const si = await confirmar(`¿Seguro que deseas eliminar permanentemente el producto "${p.nombre}" del catálogo?`, 'ELIMINAR PRODUCTO');
    if (!si) return;
    try {
      await this.api.eliminarProducto(p.sku);
    } catch (e) {
      mostrarAviso(textoDeError(e), 'error');
      return;
    }
    await this.recargarProductos();
    this.avisarInventario();
    this.renderCatalogoLista();
    this.renderRepoLista();
    if (this.montajes.contadorRepo) this.montajes.contadorRepo.textContent = `${this.productos.length} artículos en depósito`;
  }

  // --- Edit window and batches ---------------------------------------------------------

  abrirModalEditarProducto(p) {
    if (!this.permitido()) return;
    abrirEdicionProducto({
      producto: p,
      categorias: this.categorias,
      tasas: this.tasasImpuestos,
      servicio: this.api,
      alGuardar: async () => {
        await this.recargarProductos();
        this.renderCatalogoLista();
        this.renderRepoLista();
      },
      abrirLotes: () => this.abrirLotesFefo(p.sku, p.nombre),
    });
  }

  abrirLotesFefo(sku, nombre) {
    abrirLotesFefo({
      sku,
      nombre,
      servicio: this.api,
      alCambiarStock: async () => {
        await this.recargarProductos();
        this.avisarInventario();
        this.renderCatalogoLista();
        this.renderRepoLista();
      },
    });
  }

  // --- Categories and tax rates --------------------------------------------------------------

  pestanaAjustes() {
    return el('div', { class: 'grid gap-4 lg:grid-cols-2 items-start' }, this.tarjetaCategorias(), this.tarjetaTasas());
  }

  tarjetaCategorias() {
    const cuenta = contarPorCategoria(this.productos);
    const nombre = campoTexto({ largo: 32, attrs: { placeholder: 'Nombre de categoría...', 'data-inv': 'nueva-categoria', 'aria-label': 'Nombre de categoría' } });
    const agregar = async () => {
      const n = nombre.value.trim();
      if (!n) return;
      try {
        await this.api.crearCategoria(n);
      } catch (e) {
        mostrarAviso(textoDeError(e), 'error');
        return;
      }
      await this.redibujar('ajustes');
    };
    nombre.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') agregar();
    });
    const pag = paginar(this.categorias, this.paginaCategorias, this.POR_PAGINA_CATEGORIAS);
    this.paginaCategorias = pag.pagina;
    const filas = pag.items.map((c) => {
      const n = cuenta.get(c.id) ?? 0;
      return el(
        'div',
        { class: 'flex items-center gap-3 py-2', attrs: { 'data-categoria': c.id } },
        el(
          'div',
          { class: 'min-w-0 flex-1' },
          el('p', { class: 'font-bold text-sm break-words', text: c.nombre }),
          el('p', { class: 'text-xs text-gray-600', text: n === 1 ? '1 producto asociado' : `${n} productos asociados` }),
        ),
        el('span', { class: 'shrink-0 text-xs font-bold border-2 border-brand-black rounded-full px-2 py-0.5 bg-brand-bg', text: `${n} prods.` }),
        boton('Eliminar', 'bg-white text-red-700', () => this.eliminarCategoria(c), { 'data-inv': 'eliminar-categoria' }, `${BOTON_CHICO} shrink-0 normal-case`),
      );
    });
    return el(
      'section',
      { class: `${CLASES.tarjeta} p-4 min-w-0 space-y-3`, attrs: { 'data-inv': 'categorias' } },
      el(
        'div',
        { class: 'flex items-start justify-between gap-2' },
        el(
          'div',
          { class: 'min-w-0' },
          titulo('Gestión de Categorías'),
          el('p', { class: 'text-sm text-gray-600', text: 'Clasificación de catálogo comercial e inventario' }),
        ),
        el('span', { class: 'shrink-0 text-xs font-bold text-gray-600', text: `${this.categorias.length} categorías`, attrs: { 'data-inv': 'categorias-total' } }),
      ),
      el(
        'div',
        { class: 'flex gap-2' },
        el('div', { class: 'flex-1 min-w-0' }, nombre),
        boton('AGREGAR', CLASES.botonNegro, agregar, { 'data-inv': 'agregar-categoria' }, 'px-4 py-1.5 text-sm shrink-0'),
      ),
      el(
        'div',
        { class: 'divide-y-2 divide-brand-gray', attrs: { 'data-inv': 'categorias-lista' } },
        filas.length ? filas : el('p', { class: 'py-6 text-center text-sm text-gray-500', text: 'No hay categorías registradas.' }),
      ),
      pag.paginas > 1
        ? barraPaginas({
            pag,
            texto: `Pág. ${pag.pagina}/${pag.paginas} (${pag.total} cats.)`,
            clave: 'categorias',
            anterior: '← ANT',
            siguiente: 'SIG →',
            ir: (p) => this.irPaginaCategorias(p),
          })
        : null,
    );
  }

  irPaginaCategorias(p) {
    this.paginaCategorias = p;
    this.dibujar();
  }

  async eliminarCategoria(c) {
    if (!this.permitido()) return;
    const si = await confirmar(
      '¿Seguro que desea eliminar esta categoría? Los productos asociados quedarán sin categoría.',
      'ELIMINAR CATEGORÍA',
    );
    if (!si) return;
    try {
      await this.api.eliminarCategoria(c.id);
    } catch (e) {
      mostrarAviso(textoDeError(e), 'error');
      return;
    }
    await this.redibujar('ajustes');
  }

  tarjetaTasas() {
    const nombre = campoTexto({ largo: 32, attrs: { placeholder: 'Nombre (ej: Retención 5%)', 'data-inv': 'nueva-tasa', 'aria-label': 'Nombre de la tasa' } });
    const porcentaje = campoDecimal({
      max: '100',
      largo: 5,
      attrs: { placeholder: '%', 'aria-label': '%', 'data-inv': 'nueva-tasa-pct' },
      clase: campoAngosto('w-20 shrink-0'),
    });
    const agregar = async () => {
      const n = nombre.value.trim();
      if (!n) return;
      try {
        await this.api.crearTasaImpuesto(n, leerCampo(porcentaje.value).aNumero());
      } catch (e) {
        mostrarAviso(textoDeError(e), 'error');
        return;
      }
      await this.redibujar('ajustes');
    };
    const filas = this.tasasImpuestos.map((t) => {
      const fija = String(t.porcentaje) === '0' || String(t.porcentaje) === '16';
      return el(
        'div',
        { class: 'flex items-center gap-3 py-2', attrs: { 'data-tasa-impuesto': t.id, 'data-porcentaje': String(t.porcentaje) } },
        el('p', { class: 'min-w-0 flex-1 text-sm break-words' }, el('span', { class: 'font-bold', text: t.nombre }), ` (${formatearCantidad(t.porcentaje)}%)`),
        fija
          ? el('span', { class: 'shrink-0 text-xs font-bold text-gray-500', text: 'Por defecto' })
          : boton('Eliminar', 'bg-white text-red-700', () => this.eliminarTasa(t), { 'data-inv': 'eliminar-tasa' }, `${BOTON_CHICO} shrink-0 normal-case`),
      );
    });
    return el(
      'section',
      { class: `${CLASES.tarjeta} p-4 min-w-0 space-y-3`, attrs: { 'data-inv': 'tasas' } },
      titulo('Tasas de Impuestos (IVA)'),
      el(
        'div',
        { class: 'flex gap-2' },
        el('div', { class: 'flex-1 min-w-0' }, nombre),
        porcentaje,
        boton('+', CLASES.botonNegro, agregar, { 'data-inv': 'agregar-tasa', 'aria-label': 'Agregar tasa' }, 'px-4 py-1.5 text-sm shrink-0'),
      ),
      el('div', { class: 'divide-y-2 divide-brand-gray', attrs: { 'data-inv': 'tasas-lista' } }, filas),
    );
  }

  async eliminarTasa(t) {
    try {
      await this.api.eliminarTasaImpuesto(t.id);
    } catch (e) {
      mostrarAviso(textoDeError(e), 'error');
      return;
    }
    await this.redibujar('ajustes');
  }
}
