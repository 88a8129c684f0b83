// Open accounts and debts of the sample shop, with its own simplified rules
// and texts: an account not found is "Cuenta no encontrada", a consumption
// beyond stock names the product and what there is in its unit, a payment on
// account is of more than $0 and at most $50,000, and what a settlement
// received beyond the consumptions is a line "GANANCIA-EXCEDENTE" of its
// ticket. Accounts are "CTA-" (debts "DEU-") and consumptions "con-" with
// five random characters. Totals are computed from the consumptions at each
// answer; a payment on account lowers what is due once: the page records it
// in dollars ("montoUsd"); a bolívar sum, when one is sent, is kept and
// subtracted from the bolívars due after the dollars were.

import { Decimal } from '../../nucleo/decimal.js';
import {
  ahoraUnix, buscarProducto, d, decimalDe, dos, cuatro, errorDelPrograma, idAleatorio, modoDeVenta, rechazo, stockInsuficiente, tasaDemo,
} from './comun.js';
import { fechaHoraTicket, pagosTicket, registrarTicket, resolverVuelto } from './ventas.js';

const KOVRA = 'Fallo del almacenamiento local embebido (Kovra)';
const TOLERANCIA = Decimal.de('0.01');
const BIT_CUENTAS = 8;
const BIT_PESABLE = 2;
/** The most one payment on account, and the total paid, may be. */
export const MAX_ABONO_USD = Decimal.de(50000);

export const TEXTOS_CUENTAS = {
  sinCuenta: 'Cuenta no encontrada',
  sinConsumo: 'Consumo no encontrado',
  sinProducto: 'Producto no encontrado',
  sinLineas: 'No se puede abonar a una cuenta sin productos registrados',
  abono: 'Abono inválido: el monto en dólares debe ser mayor a $0.00 y de hasta $50,000.00.',
  correccion: 'Monto inválido. Ingrese un valor entre $0.00 y $50,000.00 USD.',
};

const negocio = (m) => errorDelPrograma(`violacion de negocio: ${m}`, KOVRA);
const sinCuenta = () => rechazo(TEXTOS_CUENTAS.sinCuenta);

function exigirNegocio(a) {
  if (!a.estado.config) throw errorDelPrograma('negocio sin inicializar', 'Ejecute el asistente inicial antes de operar');
}
function exigirTurno(a) {
  if (!a.estado.jornadaActual) {
    throw errorDelPrograma('sin turno abierto', 'Abra un turno antes de cobrar, liquidar o registrar movimientos de caja');
  }
}
const errorSinTasa = () => errorDelPrograma('sin tasa BCV vigente', 'Actualice la tasa manual o revise la conexion antes de cobrar');
function exigirTasa(a) {
  if (!tasaDemo(a).esPositivo()) throw errorSinTasa();
}

function buscarCuenta(a, ventaId) {
  const c = (a.estado.cuentas ?? []).find((x) => x.ventaId === ventaId);
  if (!c) throw sinCuenta();
  return c;
}

/** A new consumption's own id: "con-" and five characters. */
const nuevoIdConsumo = () => `con-${idAleatorio(5).toLowerCase()}`;

/** A consumption's id, made once; older stored ones get theirs here. */
function idConsumo(x) {
  x.id ??= nuevoIdConsumo();
  return x.id;
}

const subtotalDe = (x) => d(x.cantidad).multiplicar(d(x.precioUsd));
/** The rate a line was created at (older sample lines carry none: the sample rate). */
const tasaDeLinea = (a, x) => (x.tasaBloqueada ? d(x.tasaBloqueada) : tasaDemo(a));

export function totalCuenta(c) {
  return (c.consumos ?? []).reduce((s, x) => s.sumar(subtotalDe(x)), Decimal.cero());
}

const positivoO0 = (v) => {
  const x = Decimal.intentar(v);
  return x && x.esPositivo() ? x : Decimal.cero();
};

/** What is due at a rate T: dollars after the dollar payments on account, bolívars after the bolívar ones. */
export function debidoDe(c, tasa) {
  const lineas = totalCuenta(c);
  const au = positivoO0(c.abonosUsd);
  const ab = positivoO0(c.abonosBs);
  const du = au.comparar(lineas) > 0 ? Decimal.cero() : lineas.restar(au);
  const bruto = du.multiplicar(tasa);
  const db = ab.comparar(bruto) > 0 ? Decimal.cero() : bruto.restar(ab);
  return { lineas, au, du, db };
}

/** The CuentaDto of an account. */
export function cuentaDto(a, c) {
  const consumos = c.consumos ?? [];
  const dto = {
    ventaId: c.ventaId,
    etiqueta: c.etiqueta,
    lineas: consumos.length,
    totalParcialUsd: totalCuenta(c).aTexto(),
    totalParcialBs: consumos.reduce((s, x) => s.sumar(subtotalDe(x).multiplicar(tasaDeLinea(a, x))), Decimal.cero()).aTexto(),
  };
  if (c.abonosUsd !== undefined && c.abonosUsd !== null) dto.abonosUsd = d(c.abonosUsd).aTexto();
  if (c.abonosBs !== undefined && c.abonosBs !== null) dto.abonosBs = d(c.abonosBs).aTexto();
  dto.tipo = c.tipo ?? 'activa';
  if (c.cliente !== undefined && c.cliente !== null) dto.cliente = c.cliente;
  if (c.nota !== undefined && c.nota !== null) dto.nota = c.nota;
  dto.consumos = consumos.map((x) => ({
    id: idConsumo(x),
    sku: x.sku,
    nombre: x.nombre,
    cantidad: d(x.cantidad).aTexto(),
    precioUsd: d(x.precioUsd).aTexto(),
    subtotalUsd: subtotalDe(x).aTexto(),
    ...(x.modoVenta ? { modoVenta: x.modoVenta } : {}),
  }));
  dto.fechaAperturaUnix = c.fechaAperturaUnix;
  return dto;
}

function guardar(a, c) {
  c.lineas = c.consumos.length;
  a.persist();
  return cuentaDto(a, c);
}

/** A JSON number of a payment on account: absent (null) is 0; anything but a finite number is no amount. */
function montoJson(valor) {
  if (valor === undefined || valor === null) return Decimal.cero();
  if (typeof valor !== 'number' || !Number.isFinite(valor)) return null;
  return Decimal.intentar(String(valor));
}

/** The units of stock one item of the mode takes. */
function factorDe(p, modo) {
  return modoDeVenta(p, modo).factor;
}

const nuevoId = (prefijo) => `${prefijo}-${idAleatorio(5)}`;

export const comandosCuentas = {
  listar_cuentas: (a) => {
    exigirNegocio(a);
    return (a.estado.cuentas ?? []).map((c) => cuentaDto(a, c));
  },

  abrir_cuenta: (a, { etiqueta, tipo, nota, cliente }) => {
    exigirNegocio(a);
    exigirTurno(a);
    if ((Number(a.estado.config.capacidades) & BIT_CUENTAS) === 0) {
      throw errorDelPrograma('capacidad no activa en la configuracion del negocio: bits solicitados 0b00001000', 'Regla de negocio violada');
    }
    const e = String(etiqueta ?? '').trim();
    if (!e) throw errorDelPrograma('etiqueta requerida', 'Identifique mesa o cliente');
    const deuda = tipo === 'deuda';
    const c = {
      ventaId: nuevoId(deuda ? 'DEU' : 'CTA'),
      etiqueta: e,
      tipo: typeof tipo === 'string' ? tipo : 'activa',
      cliente: typeof cliente === 'string' ? cliente : null,
      nota: typeof nota === 'string' ? nota : null,
      fechaAperturaUnix: ahoraUnix(),
      abonosUsd: '0',
      abonosBs: '0',
      consumos: [],
    };
    a.estado.cuentas.unshift(c);
    return guardar(a, c);
  },

  editar_cuenta: (a, { ventaId, etiqueta, cliente, nota }) => {
    exigirNegocio(a);
    const c = buscarCuenta(a, ventaId);
    if (typeof etiqueta === 'string' && etiqueta.trim()) c.etiqueta = etiqueta.trim();
    if (typeof cliente === 'string') c.cliente = cliente.trim() || null;
    if (typeof nota === 'string') c.nota = nota.trim() || null;
    return guardar(a, c);
  },

  convertir_cuenta_a_deuda: (a, { ventaId, cliente, nota }) => {
    exigirNegocio(a);
    const c = buscarCuenta(a, ventaId);
    c.tipo = 'deuda';
    const titular = String(cliente ?? '').trim();
    if (titular) {
      c.etiqueta = titular;
      c.cliente = titular;
    }
    if (typeof nota === 'string') c.nota = nota.trim();
    return guardar(a, c);
  },

  agregar_consumo: (a, { ventaId, sku, cantidad, modoVenta }) => {
    exigirNegocio(a);
    exigirTurno(a);
    exigirTasa(a);
    const tasa = tasaDemo(a);
    const q = decimalDe(typeof cantidad === 'string' ? cantidad : String(cantidad ?? ''));
    if (!q) throw errorDelPrograma(`monto invalido: ${cantidad ?? ''}`, 'Se esperaba un numero decimal');
    const modo = typeof modoVenta === 'string' ? modoVenta : 'unidad';
    const c = buscarCuenta(a, ventaId);
    const p = buscarProducto(a, sku);
    if (!p) throw rechazo(TEXTOS_CUENTAS.sinProducto);
    const { precio, factor } = modoDeVenta(p, modo);
    const unidades = q.multiplicar(factor);
    const pesable = (Number(p.capacidades) & BIT_PESABLE) !== 0;
    if (!unidades.esPositivo() || (!pesable && unidades.redondear(0).comparar(unidades) !== 0)) {
      throw negocio(`cantidad invalida para producto de venta unitaria: ${unidades.aTextoCorto()}`);
    }
    if (!p.sinStock && unidades.comparar(d(p.stock)) > 0) {
      throw stockInsuficiente(p);
    }
    const existente = c.consumos.find((x) => x.sku === p.sku && (x.modoVenta ?? 'unidad') === modo);
    if (existente) existente.cantidad = d(existente.cantidad).sumar(q).aTexto();
    else {
      c.consumos.push({
        id: nuevoIdConsumo(), sku: p.sku, nombre: p.nombre, cantidad: q.aTexto(), precioUsd: precio.aTexto(), tasaBloqueada: tasa.aTexto(), modoVenta: modo,
      });
    }
    if (!p.sinStock) p.stock = d(p.stock).restar(unidades).aTextoCorto();
    return guardar(a, c);
  },

  eliminar_consumo: (a, { ventaId, consumoId, cantidad }) => {
    exigirNegocio(a);
    exigirTurno(a);
    const texto = typeof cantidad === 'string' ? cantidad.trim() : '';
    let parcial = null;
    if (texto) {
      parcial = decimalDe(texto);
      if (!parcial) throw errorDelPrograma(`monto invalido: ${texto}`, 'Se esperaba un numero decimal');
    }
    const c = buscarCuenta(a, ventaId);
    const i = c.consumos.findIndex((x) => idConsumo(x) === consumoId);
    if (i < 0) throw rechazo(TEXTOS_CUENTAS.sinConsumo);
    const x = c.consumos[i];
    const modo = x.modoVenta ?? 'unidad';
    const actual = d(x.cantidad);
    const p = buscarProducto(a, x.sku);
    const pesable = p && (Number(p.capacidades) & BIT_PESABLE) !== 0;
    const esParcial = parcial && parcial.esPositivo() && parcial.comparar(actual) < 0;
    // Half a bottle cannot go back to the shelf: a partial quantity of a unit product is whole.
    if (esParcial && p && !pesable && parcial.redondear(0).comparar(parcial) !== 0) {
      throw negocio(`cantidad invalida para producto de venta unitaria: ${parcial.aTextoCorto()}`);
    }
    const queda = esParcial ? actual.restar(parcial) : Decimal.cero();
    const devuelto = actual.restar(queda);
    if (queda.esPositivo()) x.cantidad = queda.aTexto();
    else c.consumos.splice(i, 1);
    if (p && !p.sinStock) p.stock = d(p.stock).sumar(devuelto.multiplicar(factorDe(p, modo))).aTextoCorto();
    return guardar(a, c);
  },

  abonar_cuenta: (a, { ventaId, montoUsd, montoBs }) => {
    exigirNegocio(a);
    exigirTurno(a);
    const usd = montoJson(montoUsd);
    const bs = montoJson(montoBs);
    if (!usd || !bs || !usd.esPositivo() || usd.comparar(MAX_ABONO_USD) > 0 || bs.esNegativo()) throw rechazo(TEXTOS_CUENTAS.abono);
    const c = buscarCuenta(a, ventaId);
    if (!c.consumos.length) throw rechazo(TEXTOS_CUENTAS.sinLineas);
    c.abonosUsd = d(c.abonosUsd ?? 0).sumar(usd).aTexto();
    c.abonosBs = d(c.abonosBs ?? 0).sumar(bs).aTexto();
    return guardar(a, c);
  },

  // The total paid set again, from $0 to $50,000: a value beyond is refused, not cut to fit.
  editar_abono_cuenta: (a, { ventaId, nuevoAbonoUsd }) => {
    exigirNegocio(a);
    exigirTurno(a);
    if (nuevoAbonoUsd === undefined || nuevoAbonoUsd === null) throw 'invalid args `nuevoAbonoUsd`';
    const v = montoJson(nuevoAbonoUsd);
    if (!v || v.esNegativo() || v.comparar(MAX_ABONO_USD) > 0) throw rechazo(TEXTOS_CUENTAS.correccion);
    const c = buscarCuenta(a, ventaId);
    c.abonosUsd = v.aTexto();
    if (c.abonosBs === undefined || c.abonosBs === null) c.abonosBs = '0';
    return guardar(a, c);
  },

  previsualizar_cierre_cuenta: (a, { ventaId, tasaCobro }) => {
    exigirNegocio(a);
    const propia = typeof tasaCobro === 'string' ? decimalDe(tasaCobro) : null;
    exigirTasa(a);
    const tasa = propia && propia.esPositivo() ? propia : tasaDemo(a);
    const c = buscarCuenta(a, ventaId);
    const { du, db } = debidoDe(c, tasa);
    return { totalUsd: du.aTexto(), totalBs: db.aTexto(), tasaAplicada: tasa.aTexto() };
  },

  cerrar_cuenta: (a, { ventaId, montoRecibidoBs, tasaCobro, pagos, resolucionVuelto }) => {
    exigirNegocio(a);
    exigirTurno(a);
    const recibido = decimalDe(typeof montoRecibidoBs === 'string' ? montoRecibidoBs : String(montoRecibidoBs ?? ''));
    if (!recibido) throw errorDelPrograma(`monto invalido: ${montoRecibidoBs ?? ''}`, 'Se esperaba un numero decimal');
    if (recibido.esNegativo()) throw errorDelPrograma(`monto invalido: ${montoRecibidoBs}`, 'El monto recibido no puede ser negativo');
    const propia = typeof tasaCobro === 'string' ? decimalDe(tasaCobro) : null;
    const tasa = propia && propia.esPositivo() ? propia : tasaDemo(a);
    const jornada = a.estado.jornadaActual;
    // Named as the shift's sales name it, so that both go to the same cashiers.
    const operador = jornada ? (jornada.operadoresActivos ?? []).join(', ') || jornada.operadorActual || jornada.operadorInicial || '' : '';
    const c = buscarCuenta(a, ventaId);
    const { lineas, au, du, db } = debidoDe(c, tasa);
    // Dollars due at no rate would be settled for nothing.
    if (du.esPositivo() && !tasa.esPositivo()) throw errorSinTasa();
    if (recibido.esPositivo() && db.restar(recibido).comparar(TOLERANCIA) > 0) {
      throw negocio(`pago insuficiente: requerido ${db.aTextoCorto()}, recibido ${recibido.aTextoCorto()}`);
    }
    const vuelto = recibido.esPositivo() ? recibido.restar(db) : Decimal.cero();
    const leidos = (Array.isArray(pagos) ? pagos : []).map((p) => {
      const usd = decimalDe(String(p?.montoUsd ?? ''));
      const bs = decimalDe(String(p?.montoBs ?? ''));
      if (!usd || !bs || usd.esNegativo() || bs.esNegativo()) throw errorDelPrograma('error de E/S: pago invalido', KOVRA);
      return p;
    });
    const ahora = ahoraUnix();
    const cliente = operador || c.cliente || null;
    const lineasTicket = c.consumos.map((x) => {
      const sub = subtotalDe(x);
      const t = tasaDeLinea(a, x);
      return {
        sku: x.sku, nombre: x.nombre, cantidad: d(x.cantidad).aTextoCorto(), precioUsd: dos(x.precioUsd), tasaBloqueada: cuatro(t),
        subtotalUsd: dos(sub), subtotalBs: dos(sub.multiplicar(t)), modoVenta: x.modoVenta ?? 'unidad',
      };
    });
    // What was paid on account beyond the consumptions is the shop's profit,
    // a line of the settlement's ticket.
    const excedente = au.comparar(lineas) > 0 ? au.restar(lineas) : Decimal.cero();
    if (excedente.esPositivo()) {
      lineasTicket.push({
        sku: 'GANANCIA-EXCEDENTE', nombre: 'GANANCIA-EXCEDENTE', cantidad: '1', precioUsd: dos(excedente), tasaBloqueada: cuatro(tasa),
        subtotalUsd: dos(excedente), subtotalBs: dos(excedente.multiplicar(tasa)), modoVenta: 'unidad',
      });
    }
    const ticket = {
      ventaId: c.ventaId,
      lineas: lineasTicket,
      totalUsd: dos(du.sumar(excedente)),
      totalBs: dos(db.sumar(excedente.multiplicar(tasa))),
      montoRecibidoBs: dos(recibido),
      vueltoBs: vuelto.aTexto(),
      tasaDelDia: cuatro(tasa),
      ...(pagosTicket(leidos) ? { pagos: pagosTicket(leidos) } : {}),
      ...resolverVuelto(a, { vueltoBs: vuelto, resolucion: resolucionVuelto, tasa, ventaId: c.ventaId, ahora }),
      fechaHora: fechaHoraTicket(ahora),
      canal: c.tipo === 'deuda' ? 'LIQUIDACION DE DEUDA' : 'CONSUMO EN CUENTA',
      ...(cliente ? { operador: cliente } : {}),
      etiqueta: c.etiqueta,
      fechaUnix: ahora,
    };
    a.estado.cuentas = a.estado.cuentas.filter((x) => x !== c);
    registrarTicket(a, ticket);
    if (c.tipo === 'deuda' && jornada) jornada.deudasLiquidadasUsd = d(jornada.deudasLiquidadasUsd).sumar(du).aTexto(2);
    a.persist();
    return ticket;
  },

  buscar_deudas: (a, { pagina }) => ({
    totalGrupos: 0,
    totalDeudas: 0,
    pagina: Number.isInteger(pagina) && pagina > 0 ? pagina : 1,
    porPagina: 50,
    grupos: [],
  }),
};
