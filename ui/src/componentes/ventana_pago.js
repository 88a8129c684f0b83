// The payment window: a total in dollars and Bs at one rate, split over
// several payments in both currencies (each dollar payment at its own agreed
// rate), a calculator, the change paid out or kept, the payment methods kept
// by the back end, and a confirm button that stays disabled until the
// payments cover the total. One component for every screen that takes money
// (the till's charge, an account's settlement); the screen says what a
// confirmation does. See ui/README.md, "The payment window".

import { api } from '../nucleo/api.js';
import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { formatearNumero, leerDecimal } from '../nucleo/formato.js';
import { textoDeError } from '../nucleo/puente.js';
import { BOTON } from './boton_pantalla.js';
import { confirmar } from './dialogos.js';
import { mostrarToast } from './toast_pantalla.js';
import { abrirVentana } from './ventana_pantalla.js';
import {
  METODOS_POR_DEFECTO,
  TEXTO_MONTO_NEGATIVO,
  agregarPagoMixto,
  balance,
  cambiarMetodo,
  centimos,
  dividirTasa,
  filtroMonto,
  hayMontoNegativo,
  hayVueltoEnTicket,
  montoRecibido,
  pagosAEnviar,
  pagosIniciales,
  preguntaMontoElevado,
  resolucionAEnviar,
  resolucionInicial,
  tasaDePago,
  tasaVuelto,
  trasEliminarMetodo,
  valorBs,
  vueltoDelTicket,
} from './ventana_pago_calculos.js';

const dinero = (v) => formatearNumero(v);

const d = (v) => leerDecimal(v);

/** The payment methods of the back end, or the default list when they cannot be read. */
export async function cargarMetodosPago(servicio = api) {
  try {
    const lista = await servicio.listarMetodosPago();
    if (Array.isArray(lista) && lista.length) return lista.map((m) => ({ nombre: String(m.nombre), moneda: m.moneda === 'USD' ? 'USD' : 'BS' }));
  } catch {
    // the default list below
  }
  console.warn('No se pudieron cargar los metodos de pago; usando lista por defecto');
  return METODOS_POR_DEFECTO.map((m) => ({ ...m }));
}

/** Runs `accion` with the button disabled until it has answered. */
export async function conBotonOcupado(boton, accion, textoOcupado) {
  if (boton.disabled) return undefined;
  const texto = boton.textContent;
  boton.disabled = true;
  if (textoOcupado) boton.textContent = textoOcupado;
  try {
    return await accion();
  } finally {
    if (boton.isConnected) {
      boton.disabled = false;
      if (textoOcupado) boton.textContent = texto;
    }
  }
}

const claseCampo = `${CLASES.campo} !py-1.5 !text-sm`;
const etiqueta = (texto) => el('span', { class: 'block text-[11px] font-bold uppercase tracking-wide text-gray-600 mb-0.5', text: texto });
const boton = (texto, estilo, alPulsar, attrs = {}) =>
  el('button', { class: `${BOTON} px-3 py-1.5 text-sm ${estilo}`, text: texto, attrs: { type: 'button', ...attrs }, on: { click: alPulsar } });

/**
 * Opens the payment window in `capa`.
 * @param {HTMLElement} capa the screen's window layer
 * @param {object} o
 * @param {*} o.totalUsd total due in dollars (Decimal, number or decimal text)
 * @param {*} o.totalBs total due in Bs at `tasa`
 * @param {*} o.tasa Bs per dollar that prices the total and every payment
 * @param {{nombre: string, moneda: 'BS'|'USD'}[]} o.metodos payment methods (`cargarMetodosPago`)
 * @param {{pagos?: object[]|null, resolucionVuelto?: object|null}} [o.borrador] what the last window kept
 * @param {(b: {pagos: object[], resolucionVuelto: object}) => void} [o.alGuardarBorrador] after every edit
 * @param {(cobro: {pagos: object[], montoRecibidoBs: string, resolucionVuelto: object, tasa: *, totalBs: Decimal}) => Promise<unknown>} o.alConfirmar
 *        does the charge (`totalBs`: the total the payments were typed against, in cents);
 *        resolved: the window closes; rejected: its text stands in the error line
 * @param {(motivo: 'cerrar'|'volver'|'cobrado', resultado?: unknown) => void} [o.alCerrar]
 * @param {string} [o.titulo] @param {string} [o.subtitulo]
 * @param {object} [o.servicio] the api facade (payment-method commands)
 * @param {object} [o.liquidacion] the settlement of a customer account instead of a till charge:
 *        { resumen: 'Consumo: … · Abonos: …', volver: closing button text, metodo, metodoVuelto,
 *          tasaLibre: the base rate when the cashier may choose the rate (debts) }
 *        Its texts are the settlement's; a rejection of `alConfirmar` carrying
 *        `nuevoTotal` ({totalUsd, totalBs}) shows that total and keeps every payment.
 */
export function abrirVentanaPago(capa, o) {
  const servicio = o.servicio ?? api;
  const liq = o.liquidacion ?? null;
  let a = d(o.totalUsd);
  // The total in Bs is exact (the sum of the lines at the rate); the window
  // works in cents, so that a payment of the total as shown covers it
  // without a change of half a cent.
  let r = centimos(o.totalBs);
  let t = d(o.tasa);
  const estado = {
    metodos: o.metodos?.length ? o.metodos : METODOS_POR_DEFECTO.map((m) => ({ ...m })),
    pagos: [],
    resolucion: null,
    formAbierto: false,
    monedaNueva: 'USD',
    editados: new Set(),
    cobrando: false,
  };
  estado.pagos = pagosIniciales({ borrador: o.borrador?.pagos, metodos: estado.metodos, totalUsd: a, totalBs: r, tasa: t, preferido: liq?.metodo });
  estado.resolucion = resolucionInicial(o.borrador?.resolucionVuelto, estado.metodos, t, liq?.metodoVuelto);

  const v = abrirVentana(capa, { titulo: o.titulo ?? 'COBRAR VENTA', subtitulo: o.subtitulo ?? 'Operación de Caja Directa', ancho: 'max-w-3xl', nombre: 'cobro' });
  const guardar = () =>
    o.alGuardarBorrador?.({ pagos: estado.pagos.map((p) => ({ ...p })), resolucionVuelto: { ...estado.resolucion } });
  const cerrar = (motivo, resultado) => {
    if (motivo !== 'cobrado') guardar();
    v.cerrar();
    o.alCerrar?.(motivo, resultado);
  };
  v.velo.querySelector('[data-cerrar]')?.addEventListener('click', () => {
    guardar();
    o.alCerrar?.('cerrar');
  });

  const cajaBalance = el('div', { attrs: { 'data-pago': 'balance' } });
  const lineaError = el('p', { class: 'text-sm font-bold text-red-700 empty:hidden', attrs: { 'data-pago': 'error', role: 'alert' } });
  const tarjetas = el('div', { class: 'space-y-3', attrs: { 'data-pago': 'pagos' } });
  const zonaForm = el('div');
  const botonConfirmar = boton('CONFIRMAR COBRO', 'bg-green-700 text-white', () => confirmarCobro(), { 'data-pago': 'confirmar' });

  const bal = () => balance(estado.pagos, r, t);
  const lineasDe = new Map();

  function alEditar() {
    guardar();
    for (const [id, f] of lineasDe) f(estado.pagos.find((p) => p.id === id));
    dibujarBalance();
  }

  const enterConfirma = (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      if (bal().puedeConfirmar) confirmarCobro();
    }
  };

  function opcionesMetodo(p) {
    const grupo = (titulo, moneda, sufijo) =>
      el(
        'optgroup',
        { attrs: { label: titulo } },
        estado.metodos
          .filter((m) => m.moneda === moneda)
          .map((m) => el('option', { text: liq ? m.nombre : `${m.nombre} ${sufijo}`, attrs: { value: `${m.moneda}|${m.nombre}`, selected: m.nombre === p.metodo && m.moneda === p.moneda } })),
      );
    return [grupo('MÉTODOS EN BOLÍVARES (Bs.)', 'BS', '(Bs.)'), grupo('MÉTODOS EN DÓLARES ($ - TASA PROPIA)', 'USD', '($ - Tasa Dinámica)')];
  }

  function tarjetaPago(p, i) {
    const usd = p.moneda === 'USD';
    const lineas = el('div', { class: 'text-xs text-gray-700 space-y-0.5', attrs: { 'data-pago-lineas': p.id } });
    const pintarLineas = (pago) => {
      if (!pago) return;
      const bs = valorBs(pago, t);
      if (usd) {
        const tp = tasaDePago(pago, t);
        reemplazar(
          lineas,
          el('p', { class: 'font-bold', text: `Aporte: Bs. ${dinero(bs)}` }),
          el('p', { text: `${liq ? 'Equiv. base' : 'Aporte computable'}: $ ${dinero(dividirTasa(bs, t))}` }),
          tp.comparar(t) !== 0 ? el('p', { class: 'text-brand-pink font-semibold', text: `(${liq ? 'Tasa' : 'Tasa pactada'}: Bs. ${dinero(tp)} vs Base: Bs. ${dinero(t)})` }) : null,
        );
      } else {
        reemplazar(
          lineas,
          el('p', { class: 'font-bold', text: `Aporte directo: Bs. ${dinero(pago.monto)}` }),
          el('p', { text: `${liq ? 'Equiv. base' : estado.editados.has(pago.id) ? 'Aporte computable' : 'Equiv. a tasa BCV'}: $ ${dinero(dividirTasa(pago.monto, t))}` }),
        );
      }
    };
    lineasDe.set(p.id, pintarLineas);
    pintarLineas(p);

    const cambiar = (campo, valor) => {
      const pago = estado.pagos.find((x) => x.id === p.id);
      pago[campo] = valor;
      estado.editados.add(p.id);
      alEditar();
    };
    const selector = el(
      'select',
      {
        class: claseCampo,
        attrs: { 'data-pago-metodo': p.id, 'aria-label': usd ? 'Medio en Divisa' : 'Medio en Bolívares' },
        on: {
          change: (e) => {
            const [moneda, ...nombre] = e.target.value.split('|');
            estado.pagos = cambiarMetodo(estado.pagos, p.id, nombre.join('|'), moneda, estado.metodos, { totalUsd: a, totalBs: r, tasa: t });
            guardar();
            dibujar();
          },
        },
      },
      opcionesMetodo(p),
    );
    selector.title = selector.selectedOptions[0]?.text ?? '';
    const monto = el('input', {
      class: claseCampo,
      attrs: { type: 'number', step: '0.01', min: '0.01', max: usd ? '999999' : '999999999', value: d(p.monto).aTexto(2), inputmode: 'decimal', 'data-pago-monto': p.id },
      on: { input: (e) => cambiar('monto', d(e.target.value)), keydown: enterConfirma, change: () => liq && dibujar() },
    });
    const referencia = el('input', {
      class: claseCampo,
      attrs: { type: 'text', maxlength: '25', placeholder: 'Opcional', value: p.referencia ?? '', 'data-pago-ref': p.id },
      on: { input: (e) => cambiar('referencia', e.target.value), keydown: enterConfirma },
    });
    const campos = [
      // The method's whole text ("BINAN.USDT ($ - Tasa Dinámica)") needs a
      // row of its own at every window size; the title holds it besides.
      el('label', { class: 'block min-w-0 col-span-full' }, etiqueta(usd ? 'Medio en Divisa' : 'Medio en Bolívares'), selector),
      el('label', { class: 'block min-w-0' }, etiqueta(usd ? 'Monto ($ USD)' : 'Monto (Bs.)'), monto),
    ];
    if (usd) {
      const tasa = el('input', {
        class: `${claseCampo} min-w-[5.5rem]`,
        attrs: { type: 'number', step: '0.01', min: '1', max: '100000', value: tasaDePago(p, t).aTexto(2), inputmode: 'decimal', 'data-pago-tasa': p.id },
        on: {
          input: (e) => {
            const x = d(e.target.value);
            cambiar('tasaCambio', x.esPositivo() ? x : t);
          },
          keydown: enterConfirma,
          change: () => liq && dibujar(),
        },
      });
      campos.push(
        el(
          'div',
          { class: 'min-w-0' },
          etiqueta('Tasa (Bs./$)'),
          el(
            'div',
            { class: 'flex gap-1 min-w-0' },
            tasa,
            boton(liq ? `Tasa: ${dinero(t)}` : `Base: ${dinero(t)}`, 'bg-white !text-xs !px-2 whitespace-nowrap shrink-0', () => {
              tasa.value = t.aTexto(2);
              cambiar('tasaCambio', t);
            }, { 'data-pago-base': p.id, title: liq ? 'Restablecer a la tasa de referencia (BCV)' : null }),
          ),
        ),
      );
    }
    campos.push(el('label', { class: 'block min-w-0' }, etiqueta('Referencia'), referencia));
    return el(
      'div',
      { class: `border-2 border-brand-black rounded-lg p-3 ${usd ? 'bg-emerald-50' : 'bg-brand-bg'}`, attrs: { 'data-pago-tarjeta': p.id, 'data-moneda': p.moneda } },
      el(
        'div',
        { class: 'flex items-center justify-between gap-2 mb-2' },
        el('p', { class: 'font-heading font-bold text-sm uppercase', text: `Pago #${i + 1} · ${usd ? 'Divisa ($ USD)' : 'Moneda Nacional (Bs.)'}` }),
        estado.pagos.length > 1
          ? boton('Eliminar', 'bg-white !text-xs !px-2 !py-1', () => {
              estado.pagos = estado.pagos.filter((x) => x.id !== p.id);
              guardar();
              dibujar();
            }, { 'data-pago-eliminar': p.id })
          : null,
      ),
      el(
        'div',
        {
          class: `grid grid-cols-2 gap-2 items-end ${
            usd
              ? 'lg:grid-cols-[minmax(0,0.9fr)_minmax(0,1.5fr)_minmax(0,1fr)]'
              : ''
          }`,
        },
        campos,
      ),
      el('div', { class: 'mt-2' }, lineas),
    );
  }

  function dibujarBalance() {
    const b = bal();
    botonConfirmar.disabled = estado.cobrando || !b.puedeConfirmar;
    // A negative amount is no money received: said at once, not only by the
    // confirm button staying off.
    if (hayMontoNegativo(estado.pagos)) lineaError.textContent = TEXTO_MONTO_NEGATIVO;
    else if (lineaError.textContent === TEXTO_MONTO_NEGATIVO) lineaError.textContent = '';
    if (b.hayFaltante) {
      reemplazar(
        cajaBalance,
        el(
          'div',
          { class: 'border-2 border-red-700 bg-red-50 rounded-lg px-3 py-2', attrs: { 'data-balance': 'faltante' } },
          el('p', { class: 'font-heading font-bold uppercase text-sm text-red-700', text: 'Monto Incompleto por Cubrir' }),
          el('p', { class: 'font-heading font-black text-lg', text: `Faltan Bs. ${dinero(b.faltanteBs)} · $ ${dinero(b.faltanteUsd)} (Equiv. ${liq ? 'Base' : 'Oficial'})` }),
        ),
      );
      return;
    }
    if (!b.hayVuelto) {
      reemplazar(
        cajaBalance,
        el(
          'div',
          { class: 'border-2 border-green-700 bg-green-50 rounded-lg px-3 py-2', attrs: { 'data-balance': 'exacto' } },
          el('p', { class: 'font-heading font-bold uppercase text-sm text-green-800', text: 'Total Exactamente Cubierto' }),
          el('p', { class: 'text-sm', text: 'Importe liquidado sin diferencia pendiente.' }),
        ),
      );
      return;
    }
    const res = estado.resolucion;
    const eleccion = (valor, texto) =>
      boton(texto, `!text-xs !py-1 ${res.estado === valor ? 'bg-brand-black text-white' : 'bg-white'}`, () => {
        res.estado = valor;
        guardar();
        dibujarBalance();
      }, { 'data-vuelto': valor, 'aria-pressed': res.estado === valor ? 'true' : 'false' });
    let detalle;
    if (res.estado === 'PAGADO') {
      const metodo = estado.metodos.find((m) => m.nombre === res.metodo);
      const enUsd = metodo?.moneda === 'USD';
      const selector = el(
        'select',
        {
          class: claseCampo,
          attrs: { 'data-vuelto-metodo': '' },
          on: {
            change: (e) => {
              res.metodo = e.target.value;
              guardar();
              dibujarBalance();
            },
          },
        },
        estado.metodos.map((m) =>
          el('option', { text: `${m.nombre} (${m.moneda === 'USD' ? '$ Dólares' : 'Bs. Bolívares'})`, attrs: { value: m.nombre, selected: m.nombre === res.metodo } }),
        ),
      );
      selector.title = selector.selectedOptions[0]?.text ?? '';
      // A row of its own, as the payments' method lists: "PUNTOD.VENTA (Bs. Bolívares)" is read whole.
      const partes = [el('label', { class: 'block min-w-0 col-span-full' }, etiqueta('Método de Egreso del Vuelto:'), selector)];
      if (enUsd) {
        const campoTasa = el('input', {
          class: claseCampo,
          attrs: { type: 'number', step: '0.01', value: tasaVuelto(res, t).aTexto(2), 'data-vuelto-tasa': '' },
          on: {
            input: (e) => {
              const x = d(e.target.value);
              res.tasa = x.esPositivo() ? x : t;
              guardar();
            },
            blur: () => dibujarBalance(),
          },
        });
        partes.push(
          el(
            'div',
            { class: 'min-w-0' },
            etiqueta('Tasa Pactada Vuelto USD:'),
            el('div', { class: 'flex gap-1' }, campoTasa, boton(liq ? 'Reset Oficial' : 'Tasa Base', 'bg-white !text-xs !px-2 whitespace-nowrap', () => {
              res.tasa = t;
              guardar();
              dibujarBalance();
            })),
          ),
          el(
            'div',
            { class: 'min-w-0' },
            etiqueta('Divisa USD a Entregar:'),
            el('p', { class: 'font-heading font-black text-lg', attrs: { 'data-vuelto-entregar': '' }, text: `$ ${dinero(dividirTasa(b.vueltoBs, tasaVuelto(res, t)))} USD` }),
          ),
        );
      } else {
        partes.push(
          el(
            'div',
            { class: 'min-w-0' },
            etiqueta('Total a Entregar en Bolívares:'),
            el('p', { class: 'font-heading font-black text-lg leading-tight', attrs: { 'data-vuelto-entregar': '' }, text: `Bs. ${dinero(b.vueltoBs)}` }),
          ),
        );
      }
      detalle = el('div', { class: `grid grid-cols-1 ${enUsd ? 'sm:grid-cols-2' : ''} gap-2 items-end` }, partes);
    } else {
      detalle = el(
        'div',
        {},
        el('p', { class: 'font-heading font-bold uppercase text-sm', text: 'Vuelto Retenido como Saldo a Favor' }),
        liq
          ? el(
              'p',
              { class: 'text-sm' },
              'El excedente de ',
              el('b', { text: `Bs. ${dinero(b.vueltoBs)} ($ ${dinero(b.vueltoUsd)})` }),
              ' no genera egreso físico de caja y se asienta en el comprobante como saldo a favor retenido en el negocio.',
            )
          : el(
              'p',
              { class: 'text-sm' },
              'Excedente de ',
              el('b', { text: `Bs. ${dinero(b.vueltoBs)} ($ ${dinero(b.vueltoUsd)})` }),
              ' asentado a favor sin egreso de efectivo.',
            ),
      );
    }
    reemplazar(
      cajaBalance,
      el(
        'div',
        { class: 'border-2 border-amber-600 bg-amber-50 rounded-lg px-3 py-2 grid grid-cols-1 md:grid-cols-[auto_minmax(0,1fr)] gap-x-4 gap-y-2', attrs: { 'data-balance': 'vuelto' } },
        el(
          'div',
          { class: 'min-w-0' },
          el('p', { class: 'font-heading font-bold uppercase text-xs text-amber-800', text: liq ? 'Excedente / Vuelto a Devolver' : 'Excedente / Vuelto del Cliente' }),
          el('p', { class: 'font-heading font-black text-xl leading-tight', text: `Bs. ${dinero(b.vueltoBs)}` }),
          el('p', { class: 'text-xs text-gray-700', text: `$ ${dinero(b.vueltoUsd)} equiv. USD` }),
        ),
        el(
          'div',
          { class: 'min-w-0 space-y-1' },
          el('div', { class: 'flex flex-wrap gap-2' }, eleccion('PAGADO', 'ENTREGAR VUELTO (PAGADO)'), eleccion('RETENIDO', 'RETENER VUELTO (A FAVOR)')),
          detalle,
        ),
      ),
    );
  }

  function calculadora() {
    const usd = el('input', { class: claseCampo, attrs: { type: 'number', step: '0.01', placeholder: '$', 'data-calc': 'usd', 'aria-label': 'Dólares', disabled: !t.esPositivo() } });
    const bs = el('input', { class: claseCampo, attrs: { type: 'number', step: '0.01', placeholder: 'Bs.', 'data-calc': 'bs', 'aria-label': 'Bolívares', disabled: !t.esPositivo() } });
    usd.addEventListener('input', () => {
      const x = d(usd.value);
      bs.value = x.esPositivo() && t.esPositivo() ? x.multiplicar(t).aTexto(2) : '';
    });
    bs.addEventListener('input', () => {
      const x = d(bs.value);
      usd.value = x.esPositivo() && t.esPositivo() ? dividirTasa(x, t).aTexto(2) : '';
    });
    return el(
      'div',
      { class: 'border-2 border-dashed border-brand-black rounded-lg px-3 py-1.5' },
      etiqueta('Calculadora'),
      el('div', { class: 'grid grid-cols-[minmax(0,1fr)_auto_minmax(0,1fr)] gap-2 items-center' }, usd, el('span', { class: 'text-sm font-bold whitespace-nowrap', text: `x Bs. ${dinero(t)} =` }), bs),
    );
  }

  function formularioMetodos() {
    if (!estado.formAbierto) return null;
    const nombre = el('input', { class: claseCampo, attrs: { type: 'text', maxlength: '25', placeholder: liq ? 'Ej: BANESCO PANAMA, USDT...' : 'Ej: PAYPAL, BANESCO PANAMA...', 'data-metodo': 'nombre' } });
    const radio = (valor, texto) =>
      el(
        'label',
        { class: 'inline-flex items-center gap-1.5 text-sm font-semibold' },
        el('input', {
          attrs: { type: 'radio', name: 'moneda-metodo', value: valor, checked: estado.monedaNueva === valor },
          on: { change: () => (estado.monedaNueva = valor) },
        }),
        texto,
      );
    const botonGuardar = boton('GUARDAR', 'bg-brand-black text-white', () =>
      conBotonOcupado(botonGuardar, async () => {
        const n = nombre.value.trim();
        if (!n) return;
        try {
          const lista = await servicio.crearMetodoPago(n, estado.monedaNueva);
          if (Array.isArray(lista)) estado.metodos = lista.map((m) => ({ nombre: String(m.nombre), moneda: m.moneda === 'USD' ? 'USD' : 'BS' }));
          estado.formAbierto = false;
          dibujar();
        } catch (e) {
          mostrarToast(`Error al registrar método de pago: ${textoDeError(e)}`, 'error');
        }
      }), { 'data-metodo': 'guardar' });
    return el(
      'div',
      { class: 'border-2 border-brand-black rounded-lg p-3 bg-white space-y-2', attrs: { 'data-pago': 'metodos' } },
      liq ? null : el('p', { class: 'text-[11px] font-bold uppercase tracking-widest text-gray-500', text: 'Gestión de Métodos de Pago' }),
      el('p', { class: 'font-heading font-bold uppercase', text: liq ? 'Nuevo Método de Pago' : 'Agregar o Quitar Métodos' }),
      el('div', { class: 'flex gap-2' }, nombre, botonGuardar),
      el('div', { class: 'flex flex-wrap gap-4 items-center' }, el('span', { class: 'text-sm font-bold', text: 'Moneda Base:' }), radio('USD', 'Dólares ($ USD - Tasa Dinámica)'), radio('BS', 'Bolívares (Bs.)')),
      liq ? null : el('p', { class: 'text-xs font-bold uppercase text-gray-600', text: 'Métodos Registrados (Toca ✕ para eliminar):' }),
      liq ? null : el(
        'div',
        { class: 'flex flex-wrap gap-2' },
        estado.metodos.map((m) => {
          const x = el('button', {
            class: 'font-bold hover:text-red-700 disabled:opacity-40',
            text: '✕',
            attrs: { type: 'button', 'aria-label': `Eliminar ${m.nombre}`, 'data-metodo-eliminar': m.nombre },
            on: {
              click: () =>
                conBotonOcupado(x, async () => {
                  if (!(await confirmar(`¿Seguro que deseas eliminar el método de pago "${m.nombre}"?`, 'ELIMINAR MÉTODO'))) return;
                  try {
                    const lista = await servicio.eliminarMetodoPago(m.nombre);
                    if (Array.isArray(lista)) estado.metodos = lista.map((y) => ({ nombre: String(y.nombre), moneda: y.moneda === 'USD' ? 'USD' : 'BS' }));
                    estado.pagos = trasEliminarMetodo(estado.pagos, m.nombre, estado.metodos);
                    if (!estado.metodos.some((y) => y.nombre === estado.resolucion.metodo)) estado.resolucion.metodo = estado.metodos[0]?.nombre ?? 'BS.EFEC.';
                    guardar();
                    dibujar();
                  } catch {
                    // A removal that fails leaves the list as it was.
                  }
                }),
            },
          });
          return el(
            'span',
            { class: 'inline-flex items-center gap-1.5 border-2 border-brand-black rounded-md px-2 py-0.5 text-xs bg-brand-bg' },
            el('span', { class: 'font-bold', text: m.nombre }),
            el('span', { class: 'text-gray-600', text: `(${m.moneda === 'USD' ? '$' : 'Bs.'})` }),
            x,
          );
        }),
      ),
    );
  }

  function dibujar() {
    lineasDe.clear();
    dibujarTotal();
    reemplazar(cabezaPagos, liq ? `Métodos de Pago Aplicados (${estado.pagos.length})` : null);
    reemplazar(tarjetas, estado.pagos.map((p, i) => tarjetaPago(p, i)));
    reemplazar(zonaForm, formularioMetodos());
    dibujarBalance();
  }

  async function confirmarCobro() {
    if (estado.cobrando || !bal().puedeConfirmar) return;
    lineaError.textContent = '';
    let cobro;
    try {
      const pagos = pagosAEnviar(estado.pagos, t);
      cobro = { pagos, montoRecibidoBs: montoRecibido(pagos), resolucionVuelto: resolucionAEnviar(bal(), estado.resolucion, estado.metodos, t), tasa: t, totalBs: r };
    } catch (e) {
      lineaError.textContent = textoDeError(e);
      return;
    }
    const pregunta = preguntaMontoElevado(cobro.montoRecibidoBs, r, bal().vueltoBs);
    estado.cobrando = true;
    if (pregunta && !(await confirmar(pregunta, 'MONTO RECIBIDO ELEVADO'))) {
      estado.cobrando = false;
      return;
    }
    botonConfirmar.disabled = true;
    if (!liq) botonConfirmar.textContent = 'PROCESANDO COBRO...';
    try {
      const resultado = await o.alConfirmar(cobro);
      estado.cobrando = false;
      cerrar('cobrado', resultado);
    } catch (e) {
      estado.cobrando = false;
      botonConfirmar.textContent = 'CONFIRMAR COBRO';
      if (e?.nuevoTotal) {
        // The back end's total moved: show it and leave every payment as typed.
        a = d(e.nuevoTotal.totalUsd);
        r = centimos(e.nuevoTotal.totalBs);
        dibujar();
      }
      lineaError.textContent = textoDeError(e).replaceAll('"', '');
      dibujarBalance();
    }
  }

  const cajaTotal = el('div', { class: 'bg-brand-black text-white rounded-lg px-3 py-2.5 flex flex-col justify-center', attrs: { 'data-pago': 'total' } });
  const textoTasa = el('p', { class: 'font-heading font-black text-lg whitespace-nowrap', attrs: { 'data-pago': 'tasa' } });
  const zonaCalculadora = el('div');
  let tasaCalculadora = null;
  const cabezaPagos = el('h3', { class: 'font-heading font-bold uppercase text-sm empty:hidden', attrs: { 'data-pago': 'cabeza-pagos' } });
  function dibujarTotal() {
    reemplazar(
      cajaTotal,
      el('p', { class: 'text-[11px] font-bold uppercase tracking-widest text-gray-300', text: liq ? 'Saldo Neto a Cobrar' : 'Total a Liquidar' }),
      el('p', { class: 'font-heading font-black text-3xl leading-tight', text: `$ ${dinero(a)} USD` }),
      el('p', { class: 'font-heading font-bold text-xl text-brand-yellow leading-tight', text: `Bs. ${dinero(r)}` }),
      liq?.resumen ? el('p', { class: 'text-xs text-gray-300 mt-1', attrs: { 'data-pago': 'resumen' }, text: liq.resumen }) : null,
    );
    textoTasa.textContent = `Bs. ${dinero(t)}`;
    if (tasaCalculadora === null || tasaCalculadora.comparar(t) !== 0) {
      tasaCalculadora = t;
      reemplazar(zonaCalculadora, calculadora());
    }
  }
  // A debt is settled at a rate the cashier may choose; the total in Bs and
  // the payments follow it as they follow a new total.
  function cambiarTasa(valor) {
    const x = d(valor);
    const base = d(liq.tasaLibre);
    t = x.esPositivo() ? x : base;
    r = centimos(a.multiplicar(t));
    estado.pagos = pagosIniciales({ borrador: estado.pagos, metodos: estado.metodos, totalUsd: a, totalBs: r, tasa: t });
    estado.resolucion.tasa = t;
    guardar();
    dibujar();
  }
  let campoTasaLibre = null;
  if (liq?.tasaLibre !== undefined && liq?.tasaLibre !== null) {
    campoTasaLibre = el('input', {
      class: claseCampo,
      attrs: { type: 'text', inputmode: 'decimal', maxlength: '9', value: t.aTexto(4), 'data-pago': 'tasa-libre', 'aria-label': 'Tasa Libre de Cobro' },
      on: {
        input: (e) => {
          const limpio = filtroMonto(e.target.value, 100000, 9);
          if (limpio !== e.target.value) e.target.value = limpio;
          cambiarTasa(limpio);
        },
      },
    });
  }
  v.cuerpo.append(
    el(
      'div',
      { class: 'grid grid-cols-1 md:grid-cols-[minmax(0,1fr)_minmax(0,1.15fr)] gap-3 items-stretch' },
      cajaTotal,
      el(
        'div',
        { class: 'space-y-2 min-w-0' },
        el(
          'div',
          { class: 'border-2 border-brand-black rounded-lg px-3 py-1.5 flex items-baseline justify-between gap-2' },
          el('p', { class: 'text-[11px] font-bold uppercase tracking-widest text-gray-600', text: liq ? 'Tasa Base Aplicada' : 'Tasa Oficial Aplicada' }),
          textoTasa,
        ),
        campoTasaLibre
          ? el(
              'div',
              { class: 'border-2 border-brand-black rounded-lg px-3 py-1.5 bg-amber-50' },
              etiqueta('Tasa Libre de Cobro (Bs. / USD):'),
              el(
                'div',
                { class: 'flex gap-1' },
                campoTasaLibre,
                boton('TASA BASE DEL DÍA', 'bg-white !text-xs !px-2 whitespace-nowrap shrink-0', () => {
                  campoTasaLibre.value = d(liq.tasaLibre).aTexto(4);
                  cambiarTasa(liq.tasaLibre);
                }, { 'data-pago': 'tasa-base' }),
              ),
              el('p', { class: 'text-[11px] text-gray-700 mt-1', text: 'Usted define libremente la tasa al momento de liquidar o aplica la tasa del dia.' }),
            )
          : null,
        zonaCalculadora,
      ),
    ),
    cabezaPagos,
    tarjetas,
    el(
      'div',
      { class: 'flex flex-wrap gap-2' },
      boton('+ AGREGAR OTRO MÉTODO (PAGO MIXTO)', 'bg-white', () => {
        estado.pagos = agregarPagoMixto(estado.pagos, estado.metodos, r, t);
        guardar();
        dibujar();
      }, { 'data-pago': 'mixto' }),
      boton('+ CREAR MÉTODO DE PAGO', 'bg-white', () => {
        estado.formAbierto = !estado.formAbierto;
        dibujar();
      }, { 'data-pago': 'crear-metodo' }),
    ),
    zonaForm,
  );
  // The balance and the error stay in sight under the scrolling payments.
  v.cuerpo.after(el('div', { class: 'px-5 pt-3 pb-1 space-y-2 border-t-2 border-brand-black bg-white' }, cajaBalance, lineaError));
  v.pie.append(
    boton(liq ? 'VOLVER' : 'CERRAR', 'bg-white', () => cerrar('cerrar'), { 'data-pago': 'cerrar' }),
    boton(liq?.volver ?? 'AGREGAR PRODUCTOS (VOLVER A CAJA)', 'bg-white', () => cerrar('volver'), { 'data-pago': 'volver' }),
    botonConfirmar,
  );
  dibujar();
  guardar();
  return { velo: v.velo, cerrar: () => cerrar('cerrar') };
}

/**
 * The window after a recorded charge: the ticket, its lines, payments and
 * change. `unidadDe(linea)` gives the unit a line's quantity is counted in
 * ("kg", "ml" for weighed goods; "un." otherwise), which the ticket does not
 * carry.
 */
export function mostrarTicketExito(capa, ticket, montoRecibidoBs, unidadDe = () => 'un.') {
  const v = abrirVentana(capa, { titulo: 'VENTA EXITOSA', subtitulo: 'Comprobante emitido', ancho: 'max-w-2xl', nombre: 'exito' });
  const tk = ticket ?? {};
  const lineas = Array.isArray(tk.lineas) ? tk.lineas : [];
  const pagos = Array.isArray(tk.pagos) ? tk.pagos : [];
  const celda = (texto, clase = '') => el('td', { class: `py-1.5 px-2 align-top ${clase}`, text: texto });
  const cabeza = (...t) => el('thead', {}, el('tr', { class: 'text-left text-[11px] uppercase text-gray-600 border-b-2 border-brand-black' }, t.map((x, i) => el('th', { class: `py-1 px-2 ${i ? 'text-right' : ''}`, text: x }))));
  const tabla = (...hijos) => el('div', { class: 'overflow-x-auto' }, el('table', { class: 'w-full text-sm' }, ...hijos));
  const vueltoBs = vueltoDelTicket(tk);
  let vuelto = null;
  if (hayVueltoEnTicket(vueltoBs)) {
    if (tk.estadoVuelto === 'RETENIDO') {
      const usd = tk.montoVueltoUsd !== undefined && tk.montoVueltoUsd !== null ? d(tk.montoVueltoUsd) : dividirTasa(vueltoBs, tk.tasaDelDia);
      vuelto = el(
        'div',
        { class: 'border-2 border-amber-600 bg-amber-50 rounded-lg p-3', attrs: { 'data-exito': 'vuelto' } },
        el('p', { class: 'font-heading font-bold uppercase text-sm', text: 'Vuelto Retenido (Saldo a Favor del Negocio)' }),
        el('p', { class: 'font-heading font-black text-xl', text: `Bs. ${dinero(vueltoBs)}` }),
        el('p', { class: 'text-xs', text: `Asentado en comprobante ($ ${dinero(usd)} USD equiv.)` }),
      );
    } else {
      const usd = d(tk.montoVueltoUsd);
      vuelto = el(
        'div',
        { class: 'border-2 border-green-700 bg-green-50 rounded-lg p-3', attrs: { 'data-exito': 'vuelto' } },
        el('p', { class: 'font-heading font-bold uppercase text-sm', text: 'Vuelto Pagado al Cliente' }),
        el('p', { class: 'font-heading font-black text-xl', text: `Bs. ${dinero(vueltoBs)}` }),
        el(
          'p',
          { class: 'text-xs' },
          `Método: ${tk.metodoVuelto || 'Efectivo'}`,
          usd.esPositivo() && tk.tasaVuelto ? ` ($ ${dinero(usd)} USD @ Bs. ${dinero(tk.tasaVuelto)})` : '',
        ),
      );
    }
  }
  v.cuerpo.append(
    el('p', { class: 'text-sm font-semibold text-gray-700 break-all', attrs: { 'data-exito': 'ticket' }, text: `Ticket ${tk.ventaId ?? ''} · Tasa BCV: Bs. ${dinero(tk.tasaDelDia)}` }),
    el(
      'div',
      { class: 'bg-brand-black text-white rounded-lg p-3 flex flex-wrap items-end justify-between gap-2' },
      el('p', { class: 'text-[11px] font-bold uppercase tracking-widest text-gray-300 w-full', text: 'Total Liquidado' }),
      el('p', { class: 'font-heading font-black text-3xl', attrs: { 'data-exito': 'recibido' }, text: `Bs. ${dinero(montoRecibidoBs ?? tk.montoRecibidoBs)}` }),
      el('p', { class: 'font-heading font-bold text-xl text-brand-yellow', text: `$ ${dinero(tk.totalUsd)} USD` }),
    ),
    el('h3', { class: 'font-heading font-bold uppercase text-sm', text: `Artículos Despachados (${lineas.length})` }),
    lineas.length
      ? tabla(
          cabeza('Producto / Presentación', 'Cant.', 'P. Unit ($)', 'Subtotal ($)'),
          el(
            'tbody',
            {},
            lineas.map((l) => {
              const modo = l.modoVenta ?? 'unidad';
              const unidad = unidadDe(l);
              const pesada = unidad === 'kg' || unidad === 'ml';
              const sub =
                modo !== 'unidad'
                  ? `Presentación: ${modo} (${l.cantidad} ${String(l.cantidad) === '1' ? 'empaque' : 'empaques'})`
                  : pesada
                    ? `Venta por ${unidad === 'kg' ? 'peso' : 'volumen'} (${unidad})`
                    : 'Venta por unidad';
              return el(
                'tr',
                { class: 'border-b border-brand-gray' },
                el('td', { class: 'py-1.5 px-2' }, el('p', { class: 'font-bold', text: l.nombre }), el('p', { class: 'text-xs text-gray-600', text: sub })),
                celda(`${String(l.cantidad ?? '').replace('.', ',')}${pesada ? ` ${unidad}` : ''}`, 'text-right whitespace-nowrap'),
                celda(dinero(l.precioUsd), 'text-right'),
                celda(dinero(l.subtotalUsd), 'text-right font-bold'),
              );
            }),
          ),
        )
      : el('p', { class: 'text-sm text-gray-600', text: 'Detalle de líneas no disponible' }),
    el('h3', { class: 'font-heading font-bold uppercase text-sm', text: `Métodos de Pago Aplicados (${pagos.length || 1})` }),
    tabla(
      cabeza('Método', 'Monto ($)', 'Monto (Bs.)'),
      el(
        'tbody',
        {},
        pagos.length
          ? pagos.map((p) =>
              el(
                'tr',
                { class: 'border-b border-brand-gray' },
                el(
                  'td',
                  { class: 'py-1.5 px-2' },
                  el('p', { class: 'font-bold', text: p.metodo }),
                  p.tasaCambio ? el('p', { class: 'text-xs text-gray-600', text: `Tasa: Bs. ${dinero(p.tasaCambio)}` }) : null,
                  p.referencia ? el('p', { class: 'text-xs text-gray-600', text: `Ref: ${p.referencia}` }) : null,
                ),
                celda(dinero(p.montoUsd), 'text-right'),
                celda(dinero(p.montoBs), 'text-right font-bold'),
              ),
            )
          : el('tr', {}, celda('Pago Único Estándar'), celda(dinero(tk.totalUsd), 'text-right'), celda(dinero(tk.totalBs), 'text-right')),
      ),
    ),
    ...(vuelto ? [vuelto] : []),
  );
  // The receipt opens under the hand that confirmed the charge: the second
  // click of a double click on "CONFIRMAR COBRO" may land on "LISTO", and a
  // second Enter would press it if it held the focus. Either would close the
  // receipt before the cashier saw that the sale went through, so "LISTO"
  // takes no click that ends a double click, and the focus rests on the
  // window itself (Tab reaches "LISTO").
  const listo = boton('LISTO', 'bg-brand-black text-white', (e) => {
    if (e.detail > 1) return;
    v.cerrar();
  }, { 'data-exito': 'listo' });
  v.pie.append(listo);
  const tarjeta = v.velo.firstElementChild;
  tarjeta.tabIndex = -1;
  tarjeta.classList.add('outline-none');
  tarjeta.focus();
  return v;
}
