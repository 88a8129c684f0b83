// BuscadorView: the search screen (BUSCADOR), a read-only search over the
// whole sales history paged by the back end, with a detail window per row.
// Searches may overlap: each takes the next number of `secuencia` and only
// the answer of the latest one is drawn. Built anew at each opening.

import { api } from '../nucleo/api.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { formatearFechaHora } from '../nucleo/formato.js';
import { textoDeError } from '../nucleo/puente.js';
import { abrirVentana } from '../componentes/ventana_pantalla.js';
import {
  PRESETS,
  TEXTO_ACOTAR,
  TEXTO_SIN_RESULTADOS,
  TEXTO_VACIO,
  TIPOS,
  argumentosBusqueda,
  fechaDeFila,
  insignia,
  montoBuscador,
  paginasDe,
} from './buscador_calculos.js';

export const ESPERA_TECLEO_MS = 300;

const fecha = (unix) => formatearFechaHora(unix);

function nombres(lista) {
  return (Array.isArray(lista) ? lista : []).map((x) => String(x?.nombre ?? '')).filter(Boolean);
}

export class BuscadorView {
  /** @param {{contenedor: HTMLElement, modelo?: object, servicio?: object}} opciones */
  constructor({ contenedor, modelo, servicio = api }) {
    this.contenedor = contenedor;
    this.modelo = modelo;
    this.api = servicio;
    this.tipo = '';
    this.campoFecha = 'apertura';
    this.preset = '';
    this.operador = '';
    this.metodo = '';
    this.operadores = [];
    this.metodos = [];
    this.debounce = null;
    this.secuencia = 0;
    this.resultado = null;
  }

  async render() {
    const [operadores, metodos] = await Promise.all([
      this.api.listarOperadores().catch(() => []),
      this.api.listarMetodosPago().catch(() => []),
    ]);
    this.operadores = nombres(operadores);
    this.metodos = nombres(metodos);
    this.dibujar();
    this.pintarVacio();
  }

  dibujar() {
    this.capa = el('div', { attrs: { 'data-capa': 'buscador' } });
    this.texto = el('input', {
      class: `${CLASES.campo} py-2.5 text-base`,
      attrs: { type: 'search', maxlength: 40, placeholder: 'Nombre de la deuda, operador o ID', autocomplete: 'off', 'data-buscador': 'texto' },
      on: {
        input: () => this.programar(),
        keydown: (e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          this.cancelarPendiente();
          this.buscar(1);
        },
      },
    });
    this.resumen = el('p', { class: 'text-sm font-semibold text-gray-600 min-h-[1.25rem]', attrs: { 'data-buscador': 'resumen' } });
    this.deudor = el('div', { class: 'empty:hidden', attrs: { 'data-buscador': 'deudor' } });
    this.resultados = el('div', { class: 'min-w-0', attrs: { 'data-buscador': 'resultados' } });

    this.botonesTipo = TIPOS.map(([valor, texto]) =>
      el('button', {
        class: `${BOTON} px-3 py-1.5 text-xs`,
        text: texto,
        attrs: { type: 'button', 'data-tipo': valor },
        on: {
          click: () => {
            this.tipo = valor;
            this.marcar();
            this.buscar(1);
          },
        },
      }),
    );
    this.botonesPreset = PRESETS.map(([valor, texto]) =>
      el('button', {
        class: `${BOTON} px-3 py-1.5 text-xs`,
        text: texto,
        attrs: { type: 'button', 'data-preset': valor },
        on: {
          click: () => {
            this.preset = this.preset === valor ? '' : valor;
            this.marcar();
            this.buscar(1);
          },
        },
      }),
    );
    const lista = (opciones, nombre, alCambiar, valorInicial = '') => {
      const s = el(
        'select',
        { class: `${CLASES.campo.replace('w-full', 'w-auto')} py-1.5 text-sm max-w-[14rem]`, attrs: { 'data-buscador': nombre }, on: { change: () => alCambiar(s.value) } },
        opciones.map(([valor, texto]) => el('option', { attrs: { value: valor }, text: texto })),
      );
      s.value = valorInicial;
      return s;
    };
    this.selCampo = lista(
      [
        ['apertura', 'Apertura'],
        ['liquidacion', 'Liquidación'],
      ],
      'campo-fecha',
      (v) => {
        this.campoFecha = v;
        this.buscar(1);
      },
      this.campoFecha,
    );
    const fechaCampo = (nombre) =>
      el('input', {
        class: `${CLASES.campo.replace('w-full', 'w-auto')} py-1.5 text-sm`,
        attrs: { type: 'date', 'data-buscador': nombre, 'aria-label': nombre },
        on: { change: () => this.buscar(1) },
      });
    this.desde = fechaCampo('desde');
    this.hasta = fechaCampo('hasta');
    this.envDesde = el('label', { class: 'flex items-center gap-1.5 text-xs font-bold uppercase' }, 'desde', this.desde);
    this.envHasta = el('label', { class: 'flex items-center gap-1.5 text-xs font-bold uppercase' }, 'hasta', this.hasta);

    const grupo = (titulo, ...hijos) =>
      el('div', { class: 'flex flex-wrap items-center gap-2' }, el('span', { class: 'text-xs font-black uppercase tracking-wide w-20 shrink-0', text: titulo }), ...hijos);

    reemplazar(
      this.contenedor,
      el(
        'div',
        { class: 'space-y-5', attrs: { 'data-vista': 'buscador' } },
        el(
          'header',
          { class: 'min-w-0' },
          el('h2', { class: 'font-heading font-black text-3xl leading-tight', text: 'Buscador' }),
          el('p', { class: 'text-sm text-gray-600', text: 'Consulta histórica de ventas, cuentas y deudas (solo lectura)' }),
        ),
        el(
          'section',
          { class: `${CLASES.tarjeta} p-5 space-y-4` },
          el('div', { class: 'space-y-1.5' }, this.texto, this.resumen),
          grupo('Tipo', this.botonesTipo),
          grupo('Fecha', this.selCampo, ...this.botonesPreset, this.envDesde, this.envHasta),
          el(
            'div',
            { class: 'flex flex-wrap items-center gap-x-6 gap-y-2' },
            grupo('Operador', lista([['', 'Todos'], ...this.operadores.map((n) => [n, n])], 'operador', (v) => {
              this.operador = v;
              this.buscar(1);
            })),
            grupo('Método', lista([['', 'Todos'], ...this.metodos.map((n) => [n, n])], 'metodo', (v) => {
              this.metodo = v;
              this.buscar(1);
            })),
          ),
        ),
        this.deudor,
        this.resultados,
        this.capa,
      ),
    );
    this.marcar();
  }

  marcar() {
    const pintar = (b, activo) => {
      b.classList.toggle('bg-brand-yellow', activo);
      b.classList.toggle('text-white', activo);
      b.classList.toggle('bg-white', !activo);
      b.setAttribute('aria-pressed', activo ? 'true' : 'false');
    };
    for (const b of this.botonesTipo) pintar(b, b.dataset.tipo === this.tipo);
    for (const b of this.botonesPreset) pintar(b, b.dataset.preset === this.preset);
    this.envDesde.classList.toggle('hidden', this.preset !== 'rango' && this.preset !== 'fecha');
    this.envHasta.classList.toggle('hidden', this.preset !== 'rango');
  }

  programar() {
    this.cancelarPendiente();
    this.debounce = setTimeout(() => {
      this.debounce = null;
      this.buscar(1);
    }, ESPERA_TECLEO_MS);
  }

  cancelarPendiente() {
    if (this.debounce !== null) clearTimeout(this.debounce);
    this.debounce = null;
  }

  async buscar(pagina) {
    this.secuencia += 1;
    const mia = this.secuencia;
    const r = argumentosBusqueda({
      texto: this.texto.value,
      tipo: this.tipo,
      campoFecha: this.campoFecha,
      preset: this.preset,
      operador: this.operador,
      metodo: this.metodo,
      desde: this.desde.value,
      hasta: this.hasta.value,
      pagina,
    });
    if (r.vacio) {
      this.pintarVacio();
      return;
    }
    if (r.error) {
      this.pintarError(r.error);
      return;
    }
    this.resumen.textContent = 'Buscando...';
    let respuesta;
    try {
      respuesta = await this.api.buscarHistorial(r.argumentos);
    } catch (e) {
      if (mia === this.secuencia) this.pintarError(textoDeError(e));
      return;
    }
    if (mia !== this.secuencia) return;
    this.pintar(respuesta);
  }

  pintarVacio() {
    this.resultado = null;
    this.resumen.textContent = '';
    this.deudor.replaceChildren();
    reemplazar(this.resultados, el('p', { class: `${CLASES.tarjeta} p-6 text-sm text-gray-600 text-center`, text: TEXTO_VACIO, attrs: { 'data-buscador': 'vacio' } }));
  }

  pintarError(texto) {
    this.resumen.textContent = '';
    this.deudor.replaceChildren();
    reemplazar(
      this.resultados,
      el('p', { class: 'border-2 border-red-700 bg-red-50 text-red-800 rounded-lg p-4 text-sm font-semibold break-words', text: texto, attrs: { 'data-buscador': 'error' } }),
    );
  }

  pintar(resultado) {
    const r = resultado ?? {};
    this.resultado = r;
    const pagina = Number(r.pagina) || 1;
    const paginas = paginasDe(r);
    const total = Number(r.total) || 0;
    this.resumen.textContent = `Página ${pagina} de ${paginas} · ${total} registros`;

    const rd = r.resumenDeudor;
    if (rd) {
      reemplazar(
        this.deudor,
        el(
          'div',
          { class: 'border-2 border-amber-700 bg-amber-50 rounded-xl px-4 py-3 space-y-1 shadow-brutal-sm' },
          el('p', { class: 'font-heading font-black', text: `Deudor: ${rd.totalDeudas ?? 0} deudas · ${rd.abiertas ?? 0} abiertas` }),
          el(
            'p',
            { class: 'text-sm' },
            'Saldo pendiente: ',
            el('strong', { text: `$${montoBuscador(rd.saldoUsd)}` }),
            ' · ',
            'Histórico: ',
            el('strong', { text: `$${montoBuscador(rd.historicoUsd)}` }),
          ),
        ),
      );
    } else this.deudor.replaceChildren();

    const items = Array.isArray(r.items) ? r.items : [];
    if (!items.length) {
      reemplazar(
        this.resultados,
        el(
          'div',
          { class: `${CLASES.tarjeta} p-6 text-sm text-gray-600 text-center space-y-1`, attrs: { 'data-buscador': 'sin-resultados' } },
          el('p', { text: TEXTO_SIN_RESULTADOS }),
          r.limiteAlcanzado ? el('p', { class: 'font-semibold', text: TEXTO_ACOTAR }) : null,
        ),
      );
      return;
    }
    const ir = (p) => {
      if (p < 1 || p > paginas) return;
      this.buscar(p);
    };
    reemplazar(
      this.resultados,
      el(
        'section',
        { class: `${CLASES.tarjeta} p-4 space-y-3 min-w-0` },
        this.tabla(items),
        el(
          'div',
          { class: 'flex flex-wrap items-center justify-between gap-2 text-sm' },
          el('button', {
            class: `${BOTON} ${CLASES.botonBlanco} px-3 py-1.5 text-xs`,
            text: 'ANT.',
            attrs: { type: 'button', disabled: pagina <= 1, 'data-buscador': 'anterior' },
            on: { click: () => ir(pagina - 1) },
          }),
          el('span', {
            class: 'font-bold',
            attrs: { 'data-buscador': 'pagina' },
            text: `Página ${pagina} de ${paginas} · ${total} registros${r.limiteAlcanzado ? ' · acota por fecha para ver más' : ''}`,
          }),
          el('button', {
            class: `${BOTON} ${CLASES.botonBlanco} px-3 py-1.5 text-xs`,
            text: 'SIG.',
            attrs: { type: 'button', disabled: pagina >= paginas || Boolean(r.limiteAlcanzado), 'data-buscador': 'siguiente' },
            on: { click: () => !r.limiteAlcanzado && ir(pagina + 1) },
          }),
        ),
      ),
    );
  }

  tabla(items) {
    const th = (texto, derecha = false) => el('th', { class: `py-2 px-2 ${derecha ? 'text-right' : 'text-left'} whitespace-nowrap`, text: texto });
    return el(
      'div',
      { class: 'overflow-x-auto' },
      el(
        'table',
        { class: 'w-full text-sm min-w-[720px]', attrs: { 'data-buscador': 'tabla' } },
        el(
          'thead',
          {},
          el('tr', { class: 'text-xs uppercase text-gray-600 border-b-2 border-brand-black' }, th('Fecha'), th('Tipo'), th('Nombre / Operador'), th('Total $', true), th('Total Bs.', true), th('Detalle', true)),
        ),
        el(
          'tbody',
          {},
          items.map((item) => {
            const [texto, clases] = insignia(item?.canal);
            return el(
              'tr',
              { class: 'border-b border-brand-gray', attrs: { 'data-item': item?.id ?? '' } },
              el('td', { class: 'py-2 px-2 whitespace-nowrap', text: fecha(fechaDeFila(item)) }),
              el('td', { class: 'py-2 px-2' }, el('span', { class: `text-[10px] font-black uppercase px-2 py-0.5 rounded border whitespace-nowrap ${clases}`, text: texto, attrs: { 'data-insignia': item?.canal ?? '' } })),
              el('td', { class: 'py-2 px-2 break-words', text: item?.etiqueta || item?.operador || '-' }),
              el('td', { class: 'py-2 px-2 text-right font-bold whitespace-nowrap', text: montoBuscador(item?.totalUsd) }),
              el('td', { class: 'py-2 px-2 text-right whitespace-nowrap', text: montoBuscador(item?.totalBs) }),
              el(
                'td',
                { class: 'py-2 px-2 text-right' },
                el('button', {
                  class: `${BOTON} ${CLASES.botonBlanco} px-2 py-0.5 text-[11px]`,
                  text: 'VER',
                  attrs: { type: 'button', 'data-accion': 'ver' },
                  on: { click: () => this.abrirDetalle(item) },
                }),
              ),
            );
          }),
        ),
      ),
    );
  }

  async abrirDetalle(item) {
    let detalle = null;
    try {
      detalle = await this.api.detalleDeuda(item.id);
    } catch {
      detalle = null;
    }
    const [texto, clases] = insignia(item?.canal);
    const v = abrirVentana(this.capa, { titulo: detalle?.nombre || item?.etiqueta || 'Detalle', ancho: 'max-w-2xl', nombre: 'detalle' });
    const dato = (titulo, valor, nombre) =>
      el(
        'div',
        { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-brand-bg min-w-0', attrs: { 'data-detalle': nombre } },
        el('p', { class: 'text-[11px] font-bold uppercase text-gray-600', text: titulo }),
        el('p', { class: 'font-bold text-sm break-words', text: valor }),
      );
    v.cuerpo.append(
      el(
        'div',
        { class: 'flex flex-wrap items-center gap-2' },
        el('span', { class: `text-[10px] font-black uppercase px-2 py-0.5 rounded border ${clases}`, text: texto }),
        el('span', { class: 'font-mono text-xs text-gray-600 break-all', text: String(item?.id ?? ''), attrs: { 'data-detalle': 'id' } }),
      ),
      el(
        'div',
        { class: 'grid grid-cols-2 gap-2' },
        dato('Fecha', fecha(item?.aperturaUnix), 'fecha'),
        dato('Liquidación', fecha(item?.cierreUnix), 'liquidacion'),
        dato('Operador', item?.operador || 'Sin operador', 'operador'),
        dato('Total', `$ ${montoBuscador(item?.totalUsd)} · Bs. ${montoBuscador(item?.totalBs)}`, 'total'),
      ),
    );
    if (detalle && ['deuda_abierta', 'liquidacion_deuda', 'cuenta_abierta'].includes(item?.canal)) {
      v.cuerpo.append(dato('Abonado / Saldo', `$ ${montoBuscador(detalle.abonosUsd)} abonado · $ ${montoBuscador(detalle.saldoUsd)} pendiente`, 'saldo'));
    }
    const lineas = Array.isArray(detalle?.lineas) ? detalle.lineas : [];
    if (lineas.length) {
      v.cuerpo.append(
        el(
          'div',
          { class: 'space-y-1.5', attrs: { 'data-detalle': 'consumos' } },
          el('h3', { class: 'font-heading font-bold uppercase text-sm', text: `Consumos (${lineas.length})` }),
          lineas.map((l) =>
            el(
              'div',
              { class: 'grid grid-cols-[minmax(0,1fr)_auto_auto_auto] gap-3 text-sm border-b border-brand-gray pb-1' },
              el('span', { class: 'font-semibold break-words', text: String(l?.nombre ?? '') }),
              el('span', { class: 'text-right', text: String(l?.cantidad ?? '') }),
              el('span', { class: 'text-right whitespace-nowrap', text: `$ ${montoBuscador(l?.precioUsd)}` }),
              el('span', { class: 'text-right font-bold whitespace-nowrap', text: `$ ${montoBuscador(l?.subtotalUsd)}` }),
            ),
          ),
        ),
      );
    }
    const metodos = Array.isArray(item?.metodos) ? item.metodos.filter(Boolean) : [];
    if (metodos.length) v.cuerpo.append(el('p', { class: 'text-sm', attrs: { 'data-detalle': 'metodos' }, text: `Métodos: ${metodos.join(' · ')}` }));
    v.pie.append(el('button', { class: `${BOTON} ${CLASES.botonNegro} px-4 py-2`, text: 'CERRAR', attrs: { type: 'button' }, on: { click: v.cerrar } }));
    return v;
  }
}
