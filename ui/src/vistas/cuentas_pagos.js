// The money windows of the accounts screen: a payment on account, the correction
// of the total paid, the settlement (the shared payment window at a base
// rate that a debt may change) and the shift that a settlement needs. Each
// acts on the screen's selected account, with its controls locked while the
// command runs.

import { CLASES, el, reemplazar } from '../nucleo/dom.js';
import { formatearNumero, leerDecimal } from '../nucleo/formato.js';
import { textoDeError } from '../nucleo/puente.js';
import { BOTON } from '../componentes/boton_pantalla.js';
import { confirmar } from '../componentes/dialogos.js';
import { abrirVentana } from '../componentes/ventana_pantalla.js';
import { abrirVentanaPago, cargarMetodosPago } from '../componentes/ventana_pago.js';
import { abrirModalIniciarJornada } from './caja_turno.js';
import { absorberDeriva, filtroMonto, pagosAEnviar } from '../componentes/ventana_pago_calculos.js';
import { abono, bsEsperados, correccion, desvioCierre, equivalenteCorreccion, esDeuda, nuevoPagado, resultadoAbono, saldos } from './cuentas_calculos.js';

const dinero = (v) => formatearNumero(v ?? 0);
const d = (v) => leerDecimal(v);
const boton = (texto, estilo, alPulsar, attrs = {}) =>
  el('button', { class: `${BOTON} px-3 py-1.5 text-sm ${estilo}`, text: texto, attrs: { type: 'button', ...attrs }, on: { click: alPulsar } });
const etiqueta = (texto) => el('span', { class: CLASES.etiqueta, text: texto });
const par = (a, b, clase = '') => el('div', { class: `flex justify-between gap-2 text-sm ${clase}` }, el('span', { text: a }), el('b', { text: b }));

/** "+ REGISTRAR ABONO": a payment on account in a method of either currency. */
export async function modalAbono(vista) {
  const c = vista.cuentaSeleccionada;
  if (!c) return;
  const metodos = await cargarMetodosPago(vista.api);
  const s = vista.tasa();
  const { total, pagado, pendiente } = saldos(c);
  const pendienteBs = pendiente.multiplicar(s).aTexto(2);
  const inicial = metodos.find((m) => m.nombre === 'BIOPAGO') ?? metodos[0];
  const estado = { metodo: inicial, monto: inicial.moneda === 'USD' ? pendiente.aTexto(2) : pendienteBs, tasa: s.aTexto(2) };
  const v = abrirVentana(vista.capa, { titulo: esDeuda(c) ? 'ABONAR A LA DEUDA' : 'REGISTRAR ABONO / ANTICIPO', subtitulo: `${c.etiqueta} · El usuario decide libremente el monto y tasa del abono.`, ancho: 'max-w-xl', nombre: 'abono' });
  const usdNombres = metodos.filter((m) => m.moneda === 'USD').map((m) => m.nombre).join(', ');
  const vistaPrevia = el('div', { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-brand-bg space-y-1', attrs: { 'data-abono': 'previa' } });
  const campos = el('div', { class: 'space-y-3' });
  const aplicar = boton('APLICAR ABONO', 'bg-emerald-600 text-white', () => confirmarAbono(), { 'data-abono': 'aplicar' });
  const calcular = () => abono({ moneda: estado.metodo.moneda, monto: estado.monto, tasaMetodo: estado.tasa, tasa: s });
  function pintarPrevia() {
    const { bs, usd } = calcular();
    aplicar.disabled = !d(estado.monto).esPositivo();
    const sinMonto = d(estado.monto).comparar('0.0001') <= 0;
    // The lines under the fields follow every keystroke: a cleared amount gives nothing.
    const valorBs = campos.querySelector('[data-abono="valor-bs"]');
    if (valorBs) valorBs.textContent = `Bs. ${dinero(sinMonto ? 0 : bs)}`;
    const computable = campos.querySelector('[data-abono="computable"]');
    if (computable) computable.textContent = `$${dinero(sinMonto ? 0 : usd)}`;
    if (sinMonto) {
      reemplazar(vistaPrevia, par('Aporte de este abono:', '$0.00 USD (Bs. 0.00)'), par('Saldo pendiente actual:', `$${dinero(pendiente)} · Bs. ${dinero(pendienteBs)}`));
      return;
    }
    const nuevo = pagado.sumar(usd);
    const r = resultadoAbono(total, nuevo);
    if (r.caso === 'favor') {
      reemplazar(vistaPrevia, par('Nuevo Total Abonado:', `$${dinero(nuevo)}`), par('Saldo a favor resultante:', `+$${dinero(r.diferencia)} USD (Bs. ${dinero(r.diferencia.multiplicar(s))})`, 'text-emerald-700'), el('p', { class: 'text-xs text-emerald-800', text: '✓ Abono superior al consumo: este excedente se convertirá en ganancia o crédito al liquidar.' }));
    } else if (r.caso === 'pendiente') {
      reemplazar(vistaPrevia, par('Nuevo Total Abonado:', `$${dinero(nuevo)}`), par('Saldo pendiente restante:', `$${dinero(r.diferencia)} · Bs. ${dinero(r.diferencia.multiplicar(s))}`, 'text-red-700'));
    } else reemplazar(vistaPrevia, par('Registro saldado exactamente:', `$${dinero(nuevo)}`, 'text-green-800'));
  }
  function pintarCampos() {
    const enUsd = estado.metodo.moneda === 'USD';
    const monto = el('input', {
      class: CLASES.campo,
      attrs: { type: 'number', step: '0.01', min: '0.01', max: enUsd ? '50000' : '50000000', value: estado.monto, inputmode: 'decimal', 'data-abono': 'monto' },
      on: { input: (e) => { estado.monto = e.target.value; pintarPrevia(); } },
    });
    const selector = el(
      'select',
      {
        class: CLASES.campo,
        attrs: { 'data-abono': 'metodo' },
        on: {
          change: (e) => {
            const [moneda, ...nombre] = e.target.value.split('|');
            const m = metodos.find((x) => x.nombre === nombre.join('|') && x.moneda === moneda) ?? metodos[0];
            if (m.moneda === 'USD') {
              if (estado.metodo.moneda !== 'USD') estado.monto = pendiente.aTexto(2);
              estado.tasa = s.aTexto(2);
            } else if (estado.metodo.moneda === 'USD') estado.monto = pendienteBs;
            estado.metodo = m;
            pintarCampos();
          },
        },
      },
      el('optgroup', { attrs: { label: 'MÉTODOS EN BOLÍVARES (Bs.)' } }, metodos.filter((m) => m.moneda === 'BS').map((m) => el('option', { text: `${m.nombre} (Bs.)`, attrs: { value: `BS|${m.nombre}`, selected: m === estado.metodo } }))),
      el('optgroup', { attrs: { label: 'MÉTODOS EN DÓLARES ($ - TASA PROPIA)' } }, metodos.filter((m) => m.moneda === 'USD').map((m) => el('option', { text: `${m.nombre} ($ USD - Tasa Dinámica)`, attrs: { value: `USD|${m.nombre}`, selected: m === estado.metodo } }))),
    );
    const partes = [el('label', { class: 'block' }, etiqueta('Método de Pago del Abono'), selector)];
    if (enUsd) {
      const tasa = el('input', {
        class: CLASES.campo,
        attrs: { type: 'number', step: '0.01', min: '1', max: '100000', value: estado.tasa, inputmode: 'decimal', 'data-abono': 'tasa' },
        on: { input: (e) => { estado.tasa = e.target.value; pintarPrevia(); } },
      });
      partes.push(
        el('label', { class: 'block' }, etiqueta('Monto a abonar en Dólares ($ USD)'), monto),
        el(
          'div',
          {},
          etiqueta('Tasa de Cambio del Método (Bs. / USD)'),
          el('div', { class: 'flex gap-2' }, tasa, boton(`TASA BASE: ${dinero(s)}`, 'bg-white !text-xs whitespace-nowrap', () => {
            estado.tasa = s.aTexto(2);
            tasa.value = estado.tasa;
            pintarPrevia();
          }, { 'data-abono': 'tasa-base' })),
        ),
      );
      const valorBs = par('Valor aportado en Bolívares:', '');
      valorBs.lastChild.dataset.abono = 'valor-bs';
      partes.push(valorBs);
      const comp = par('Abono computable (Tasa Base):', '');
      comp.lastChild.dataset.abono = 'computable';
      partes.push(comp);
    } else {
      const comp = el('p', { class: 'text-sm' }, 'Abono computable acreditado: ', el('b', { attrs: { 'data-abono': 'computable' } }), ` (Tasa Base: ${dinero(s)})`);
      partes.push(el('label', { class: 'block' }, etiqueta('Monto a abonar en Bolívares (Bs.)'), monto), comp);
    }
    reemplazar(campos, partes);
    pintarPrevia();
  }
  async function confirmarAbono() {
    const { bs, usd } = calcular();
    if (!usd.esPositivo() || !Number.isFinite(usd.aNumero()) || !Number.isFinite(bs.aNumero())) {
      vista.mostrarToast('Por favor ingrese un monto válido.', 'error');
      return;
    }
    await vista.conCuenta(c.ventaId, async () => {
      aplicar.disabled = true;
      try {
        // Its dollar value only, so that what is due is lowered once; and
        // the payment as it was made, which the shift's books count.
        const pagos = pagosAEnviar([{ metodo: estado.metodo.nombre, moneda: estado.metodo.moneda, monto: estado.monto, tasaCambio: estado.tasa }], s);
        vista.tomar(await vista.api.abonarCuenta(c.ventaId, usd.aNumero(), undefined, pagos));
        v.cerrar();
        vista.dibujar();
      } catch {
        // the window stays open for another try
      } finally {
        if (aplicar.isConnected) aplicar.disabled = false;
      }
    });
  }
  v.cuerpo.append(
    el('p', { class: 'text-xs border-2 border-sky-700 bg-sky-50 rounded-lg px-3 py-2' }, 'ℹ ', el('b', { text: 'Abonos con tasas dinámicas:' }), ` En métodos en divisas (${usdNombres}) se define la tasa al momento del abono. El diferencial frente a la tasa aplicada se computa a favor del cliente.`),
    campos,
    vistaPrevia,
  );
  v.pie.append(boton('VOLVER', 'bg-white', () => v.cerrar()), aplicar);
  pintarCampos();
}

/** "EDITAR ABONO": the total paid set again, in dollars or in Bs. */
export function modalEditarAbono(vista) {
  const c = vista.cuentaSeleccionada;
  if (!c) return;
  const a = vista.tasa();
  const { total, pagado } = saldos(c);
  const estado = { tab: 'usd', usd: pagado.aTexto(2), bs: pagado.multiplicar(a).aTexto(2) };
  const v = abrirVentana(vista.capa, { titulo: 'CORREGIR SALDO ABONADO', subtitulo: `${c.etiqueta} · Modifique el saldo acumulado en caso de error de registro o digitación.`, ancho: 'max-w-lg', nombre: 'editar-abono' });
  const zona = el('div', { class: 'space-y-3' });
  const previa = el('div', { class: 'border-2 border-brand-black rounded-lg px-3 py-2 bg-brand-bg space-y-1', attrs: { 'data-corregir': 'previa' } });
  const valor = () => nuevoPagado(estado.tab, estado.usd, estado.bs, a);
  function pintarPrevia() {
    const n = valor() ?? d(0);
    const r = resultadoAbono(total, n);
    if (r.caso === 'favor') reemplazar(previa, par('Nuevo Saldo Abonado:', `$${dinero(n)}`), par('Saldo a favor resultante:', `+$${dinero(r.diferencia)} USD`, 'text-emerald-700'), el('p', { class: 'text-xs text-emerald-800', text: '✓ Excedente a favor del cliente.' }));
    else if (r.caso === 'pendiente') reemplazar(previa, par('Nuevo Saldo Abonado:', `$${dinero(n)}`), par('Saldo pendiente restante:', `$${dinero(r.diferencia)}`, 'text-red-700'));
    else reemplazar(previa, par('Registro saldado exactamente:', `$${dinero(n)}`, 'text-green-800'));
  }
  function pintar() {
    const tab = (clave, texto) => boton(texto, `!text-xs flex-1 ${estado.tab === clave ? 'bg-brand-black text-white' : 'bg-white'}`, () => { estado.tab = clave; pintar(); }, { 'data-corregir-tab': clave });
    const enUsd = estado.tab === 'usd';
    const equivalente = el('p', { class: 'text-xs text-gray-700', attrs: { 'data-corregir': 'equivalente' } });
    const pintarEq = () => {
      const otra = equivalenteCorreccion(estado.tab, estado.usd, estado.bs, a);
      equivalente.textContent = enUsd ? `Equivalente en Bs: ${otra}` : `Equivalente en USD: ${otra}`;
    };
    const campo = el('input', {
      class: CLASES.campo,
      attrs: { type: 'text', inputmode: 'decimal', value: enUsd ? estado.usd : estado.bs, 'data-corregir': 'monto' },
      on: {
        input: (e) => {
          const limpio = enUsd ? filtroMonto(e.target.value, 50000, 8) : filtroMonto(e.target.value, 50000000, 11);
          if (limpio !== e.target.value) e.target.value = limpio;
          if (enUsd) estado.usd = limpio;
          else estado.bs = limpio;
          pintarEq();
          pintarPrevia();
        },
      },
    });
    pintarEq();
    reemplazar(
      zona,
      el('div', { class: 'flex gap-2' }, tab('usd', 'CORREGIR EN DÓLARES ($)'), tab('bs', 'CORREGIR EN BOLÍVARES (Bs)')),
      el('label', { class: 'block' }, etiqueta(enUsd ? 'Nuevo Total Abonado Real ($) (Máx $50,000.00)' : 'Nuevo Total Abonado Real (Bs.) (Máx Bs. 50.000.000,00)'), campo),
      equivalente,
      el(
        'div',
        { class: 'flex flex-wrap gap-2' },
        boton('Poner en $0.00 (Resetear)', 'bg-white !text-xs', async () => {
          if (pagado.esPositivo() || d(enUsd ? estado.usd : estado.bs).esPositivo()) {
            if (!(await confirmar('¿Desea restablecer el saldo abonado a $0.00? Esta acción dejará los pagos registrados en cero.', 'RESTABLECER ABONO'))) return;
          }
          estado.usd = '0.00';
          estado.bs = '0.00';
          pintar();
        }, { 'data-corregir': 'resetear' }),
        boton(`Cubrir Todo ($${dinero(total)})`, 'bg-white !text-xs', () => {
          estado.usd = total.aTexto(2);
          estado.bs = total.multiplicar(a).aTexto(2);
          pintar();
        }, { 'data-corregir': 'cubrir' }),
      ),
    );
    pintarPrevia();
  }
  const guardar = boton('GUARDAR CORRECCIÓN', 'bg-brand-black text-white', async () => {
    const r = correccion(valor(), pagado);
    if (!r.valido) {
      vista.mostrarToast('Monto inválido. Ingrese un valor entre $0.00 y $50,000.00 USD.', 'error');
      return;
    }
    if (r.preguntar) {
      const texto = r.valor.esCero()
        ? `¿Confirmas reiniciar el saldo abonado a $0.00? (Monto previo registrado: $${dinero(pagado)})`
        : `¿Confirmas modificar el saldo abonado de esta cuenta a $${dinero(r.valor)} USD (Bs. ${dinero(r.valor.multiplicar(a))})? (Monto previo registrado: $${dinero(pagado)})`;
      if (!(await confirmar(texto, 'MODIFICAR ABONO'))) return;
    }
    await vista.conCuenta(c.ventaId, async () => {
      guardar.disabled = true;
      try {
        vista.tomar(await vista.api.editarAbonoCuenta(c.ventaId, r.valor.aNumero()));
        v.cerrar();
        vista.dibujar();
      } catch {
        // the window stays open for another try
      } finally {
        if (guardar.isConnected) guardar.disabled = false;
      }
    });
  }, { 'data-corregir': 'guardar' });
  v.cuerpo.append(
    el('div', { class: 'space-y-1' }, par('Consumo acumulado:', `$${dinero(total)} · Bs. ${dinero(total.multiplicar(a))}`), par('Abonado registrado actualmente:', `$${dinero(pagado)} · Bs. ${dinero(pagado.multiplicar(a))}`)),
    zona,
    previa,
  );
  v.pie.append(boton('VOLVER', 'bg-white', () => v.cerrar()), guardar);
  pintar();
}

/** The settle button: a shift first, then the settlement without or with payments. */
export async function modalCierre(vista) {
  const c = vista.cuentaSeleccionada;
  if (!c || vista.ocupadas.has(c.ventaId)) return;
  let jornada = null;
  try {
    jornada = await vista.api.obtenerJornadaActual();
  } catch {
    jornada = null;
  }
  if (!jornada) {
    await abrirModalTurnoRequeridoParaCobro(vista);
    return;
  }
  const b = vista.tasa();
  const deuda = esDeuda(c);
  const s = saldos(c);
  const pendiente = s.pendiente.redondear(2);
  const credito = s.credito.redondear(2);
  if (pendiente.comparar('0.009') <= 0) {
    cierreCubierto(vista, c, { b, deuda, s, credito });
    return;
  }
  const metodos = await cargarMetodosPago(vista.api);
  const ventaId = c.ventaId;
  // The window pays the back end's own figures: what is still due at the
  // base rate, exactly as the settlement will charge it.
  let debido;
  try {
    debido = await vista.api.previsualizarCierreCuenta(ventaId, d(b).aTexto(4));
  } catch (e) {
    vista.mostrarToast(`No se pudo validar el total exacto de la cuenta: ${textoDeError(e)}`, 'error');
    return;
  }
  let tasaCobro = b;
  abrirVentanaPago(vista.capa, {
    totalUsd: d(debido?.totalUsd),
    totalBs: d(debido?.totalBs),
    tasa: b,
    metodos,
    servicio: vista.api,
    titulo: deuda ? 'COBRAR Y LIQUIDAR DEUDA' : 'LIQUIDAR CUENTA',
    subtitulo: `${deuda ? 'Cobro de Crédito Comercial' : 'Cobro de Comanda en Local'} · ${c.etiqueta}${c.cliente && c.cliente !== c.etiqueta ? ` · ${c.cliente}` : ''}`,
    liquidacion: {
      resumen: `Consumo: $${dinero(s.total)} · Abonos: $${dinero(s.pagado)}`,
      volver: deuda ? 'AGREGAR CARGOS A LA DEUDA' : 'AGREGAR MÁS CONSUMOS',
      metodo: deuda ? 'TRANSF.BS.' : 'PUNTOD.VENTA',
      metodoVuelto: deuda ? 'TRANSF.BS.' : 'BS.EFEC.',
      tasaLibre: deuda ? b : null,
    },
    borrador: { pagos: vista.pagosBorradorPorCuenta.get(ventaId) ?? null, resolucionVuelto: vista.resolucionVueltoPorCuenta.get(ventaId) ?? null },
    alGuardarBorrador: (x) => {
      vista.pagosBorradorPorCuenta.set(ventaId, x.pagos);
      vista.resolucionVueltoPorCuenta.set(ventaId, x.resolucionVuelto);
    },
    alConfirmar: async (cobro) => {
      tasaCobro = d(cobro.tasa);
      const tasaTexto = tasaCobro.aTexto(4);
      let vistaPrevia;
      try {
        vistaPrevia = await vista.api.previsualizarCierreCuenta(ventaId, tasaTexto);
      } catch (e) {
        throw new Error(`No se pudo validar el total exacto de la cuenta: ${textoDeError(e)}`);
      }
      // Cents of drift (at most one per payment) go into the last payment,
      // so that the settlement records no change that rounding alone made; a
      // larger gap means the account changed, and the cashier sees its total.
      const desvio = desvioCierre(vistaPrevia?.totalBs, cobro.totalBs ?? bsEsperados(pendiente, tasaCobro), cobro.pagos.length);
      if (!desvio.absorbido) {
        const error = new Error(`El total de la cuenta cambió: ahora es Bs. ${dinero(vistaPrevia.totalBs)} ($ ${dinero(vistaPrevia.totalUsd)}). Revise los pagos y confirme de nuevo.`);
        error.nuevoTotal = { totalUsd: vistaPrevia.totalUsd, totalBs: vistaPrevia.totalBs };
        throw error;
      }
      const { pagos, montoRecibidoBs } = absorberDeriva(cobro.pagos, desvio.gap, tasaCobro);
      let ticket;
      await vista.conCuenta(ventaId, async () => {
        ticket = await vista.api.cerrarCuenta(ventaId, montoRecibidoBs, tasaTexto, pagos, cobro.resolucionVuelto);
      });
      if (!ticket) throw new Error('La cuenta está ocupada con otra operación.');
      return ticket;
    },
    alCerrar: (motivo) => {
      if (motivo === 'cobrado') {
        vista.quitarCuenta(ventaId);
        vista.dibujar();
        avisarLiquidada(vista, c);
      }
    },
  });
}

/** The toast after a settlement: the account leaves the list, and the cashier is told why. */
function avisarLiquidada(vista, c) {
  vista.mostrarToast(`${esDeuda(c) ? 'Deuda' : 'Cuenta'} ${c.etiqueta} liquidada con éxito.`, 'success');
}

/** The settlement of an account its payments on account already cover. */
function cierreCubierto(vista, c, { b, deuda, s, credito }) {
  const v = abrirVentana(vista.capa, { titulo: deuda ? 'LIQUIDAR DEUDA' : 'LIQUIDAR CUENTA', subtitulo: `${c.etiqueta} · Total cubierto por abonos previos`, ancho: 'max-w-lg', nombre: 'cierre-cubierto' });
  v.cuerpo.append(
    el('div', { class: 'space-y-1' }, par('Total de consumos:', `$${dinero(s.total)} · Bs. ${dinero(s.total.multiplicar(b))}`), par('Total abonado acumulado:', `$${dinero(s.pagado)} · Bs. ${dinero(s.pagado.multiplicar(b))}`)),
    credito.esPositivo()
      ? el(
          'div',
          { class: 'border-2 border-emerald-700 bg-emerald-50 rounded-lg px-3 py-2 space-y-1', attrs: { 'data-cierre': 'favor' } },
          el('p', { class: 'font-heading font-bold uppercase text-sm text-emerald-800', text: 'Saldo a Favor del Cliente' }),
          el('p', { class: 'font-heading font-black text-2xl', text: `$${dinero(credito)} · Bs. ${dinero(credito.multiplicar(b))}` }),
          el('p', { class: 'text-sm' }, '✓ ', el('b', { text: 'Consolidación como ganancia:' }), ' Al liquidar y cerrar la cuenta, este excedente de ', el('b', { text: `$${dinero(credito)}` }), ' se consolidará automáticamente como ganancia del negocio.'),
        )
      : el('div', { class: 'border-2 border-green-700 bg-green-50 rounded-lg px-3 py-2', attrs: { 'data-cierre': 'pagado' } }, el('p', { class: 'font-heading font-bold uppercase text-sm text-green-800', text: 'Totalmente Pagado' }), el('p', { class: 'text-sm', text: 'Saldo pendiente: $0.00' })),
  );
  const confirmarBoton = boton(credito.esPositivo() ? 'LIQUIDAR Y CONSOLIDAR GANANCIA' : 'CONFIRMAR CIERRE', 'bg-green-700 text-white', async () => {
    if (confirmarBoton.disabled) return;
    confirmarBoton.disabled = true;
    let listo = false;
    await vista.conCuenta(c.ventaId, async () => {
      try {
        await vista.api.cerrarCuenta(c.ventaId, '0.00', d(b).aTexto(4), undefined, undefined);
        listo = true;
      } catch (e) {
        vista.mostrarToast(`Error al cerrar la cuenta: ${textoDeError(e)}`, 'error');
      }
    });
    if (listo) {
      v.cerrar();
      vista.quitarCuenta(c.ventaId);
      vista.dibujar();
      avisarLiquidada(vista, c);
    } else if (confirmarBoton.isConnected) confirmarBoton.disabled = false;
  }, { 'data-cierre': 'confirmar' });
  v.pie.append(boton('VOLVER', 'bg-white', () => v.cerrar()), confirmarBoton);
}

/** "ABRIR TURNO EN CAJA": a settlement needs an open shift; once open, the settlement follows. */
export function abrirModalTurnoRequeridoParaCobro(vista) {
  return abrirModalIniciarJornada(vista.capa, {
    servicio: vista.api,
    ventana: {
      nombre: 'turno-requerido',
      titulo: 'ABRIR TURNO EN CAJA',
      subtitulo: 'Turno Obligatorio para Cobrar',
      aviso: [
        el('p', { class: 'text-sm border-2 border-amber-600 bg-amber-50 rounded-lg px-3 py-2' }, '⚠ ', el('b', { text: 'No hay turno activo:' }), ' Para cobrar o liquidar una cuenta y asentar las ventas en el arqueo diario, debes iniciar la jornada laboral.'),
        el('p', { class: 'text-sm font-bold', text: 'Selecciona los cajeros/operadores que atenderán:' }),
      ],
      nuevo: 'Registrar nuevo cajero...',
      abrir: 'ABRIR Y CONTINUAR',
    },
    alAbrir: async (nombres) => {
      vista.mostrarToast(`Turno abierto exitosamente por ${nombres.join(', ')}.`, 'success');
      await modalCierre(vista);
    },
  });
}
