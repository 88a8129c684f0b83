// Charges, previews, the sales list and voiding in the sample shop.

import { Decimal } from '../../nucleo/decimal.js';
import { formatearFecha } from '../../nucleo/formato.js';
import {
  ahoraUnix, buscarProducto, d, digitosAleatorios, dos, cuatro, hexAleatorio, idAleatorio,
  decimalDe, errorDelPrograma, modoDeVenta, rechazo, tasaDemo, tasaDeCobro,
} from './comun.js';

const REGLA = 'Regla de negocio violada';
const KOVRA = 'Fallo del almacenamiento local embebido (Kovra)';
/** Keys of the charge are forgotten after this many seconds. */
export const VIDA_CLAVE_S = 300;

/** Sale lines of cart items: price and stock factor of each item's mode, each checked as the program checks it. */
export function lineasDeItems(a, items, tasa) {
  if (!Array.isArray(items) || !items.length) throw errorDelPrograma('venta vacia', 'Agregue productos al carrito');
  return items.map((item) => {
    const p = buscarProducto(a, item?.sku);
    if (!p) throw errorDelPrograma('producto inexistente en el catalogo', REGLA);
    const modo = item.modoVenta ?? item.modo_venta ?? 'unidad';
    const { precio, factor } = modoDeVenta(p, modo);
    const cantidad = decimalDe(String(item.cantidad ?? ''));
    if (!cantidad) throw errorDelPrograma(`monto invalido: ${item.cantidad ?? ''}`, 'Se esperaba un numero decimal');
    const base = cantidad.multiplicar(factor);
    const pesable = (Number(p.capacidades) & 2) !== 0;
    if (!base.esPositivo() || (!pesable && base.redondear(0).comparar(base) !== 0)) {
      throw errorDelPrograma(`cantidad invalida para producto de venta unitaria: ${base.aTextoCorto()}`, REGLA);
    }
    if (!p.sinStock && base.comparar(d(p.stock)) > 0) {
      throw errorDelPrograma(`stock insuficiente: disponible ${d(p.stock).aTextoCorto()}, solicitado ${base.aTextoCorto()}`, REGLA);
    }
    const subtotal = precio.multiplicar(cantidad);
    return { producto: p, modo, factor, cantidad, precio, subtotal, subtotalBs: subtotal.multiplicar(tasa) };
  });
}

export function totalesDe(lineas) {
  return lineas.reduce(
    (t, l) => ({ usd: t.usd.sumar(l.subtotal), bs: t.bs.sumar(l.subtotalBs) }),
    { usd: Decimal.cero(), bs: Decimal.cero() },
  );
}

/**
 * Takes each line's units out of stock. The lines of one product are added
 * up and checked before anything changes, so that a refused charge leaves
 * the stock as it was.
 */
export function sacarStock(lineas) {
  const porSku = new Map();
  for (const l of lineas) {
    const suma = (porSku.get(l.producto) ?? Decimal.cero()).sumar(l.cantidad.multiplicar(l.factor));
    porSku.set(l.producto, suma);
  }
  for (const [p, suma] of porSku) {
    if (!p.sinStock && d(p.stock).comparar(suma) < 0) {
      throw errorDelPrograma(`violacion de negocio: stock insuficiente: disponible ${d(p.stock).aTextoCorto()}, solicitado ${suma.aTextoCorto()}`, KOVRA);
    }
  }
  for (const [p, suma] of porSku) {
    if (p.sinStock) continue;
    const resto = d(p.stock).restar(suma);
    p.stock = (resto.esNegativo() ? Decimal.cero() : resto).aTextoCorto();
  }
}

/** The guards of the charge and the preview: a business set up, an open shift (charge only), a current rate. */
function exigirCobro(a, tasaCobro, { turno }) {
  if (!a.estado.config) throw errorDelPrograma('negocio sin inicializar', 'Ejecute el asistente inicial antes de operar');
  if (turno && !a.estado.jornadaActual) {
    throw errorDelPrograma('sin turno abierto', 'Abra un turno antes de cobrar, liquidar o registrar movimientos de caja');
  }
  if (!tasaDemo(a).esPositivo()) {
    throw errorDelPrograma('sin tasa BCV vigente', 'Actualice la tasa manual o revise la conexion antes de cobrar');
  }
  return tasaDeCobro(a, tasaCobro);
}

/** The payments as the program reads them: decimal amounts, none below 0. */
function leerPagos(pagos) {
  if (!Array.isArray(pagos)) return [];
  return pagos.map((p) => {
    const usd = decimalDe(String(p?.montoUsd ?? ''));
    const bs = decimalDe(String(p?.montoBs ?? ''));
    if (!usd) throw errorDelPrograma(`monto invalido: ${p?.montoUsd ?? ''}`, 'Se esperaba un numero decimal');
    if (!bs) throw errorDelPrograma(`monto invalido: ${p?.montoBs ?? ''}`, 'Se esperaba un numero decimal');
    if (usd.esNegativo() || bs.esNegativo()) throw errorDelPrograma('pago invalido', `El pago ${p?.metodo ?? ''} tiene un monto negativo`);
    return p;
  });
}

export function devolverStock(a, lineasTicket) {
  for (const l of lineasTicket ?? []) {
    const p = buscarProducto(a, l.sku);
    if (!p || p.sinStock) continue;
    const { factor } = modoDeVenta(p, l.modoVenta ?? 'unidad');
    p.stock = d(p.stock).sumar(d(l.cantidad).multiplicar(factor)).aTextoCorto();
  }
}

export function lineaTicket(l, tasa) {
  return {
    sku: l.producto?.sku ?? l.sku,
    nombre: l.producto?.nombre ?? l.nombre,
    cantidad: l.cantidad.aTextoCorto(),
    precioUsd: dos(l.precio),
    tasaBloqueada: cuatro(tasa),
    subtotalUsd: dos(l.subtotal),
    subtotalBs: dos(l.subtotal.multiplicar(tasa)),
    modoVenta: l.modo,
  };
}

export function pagosTicket(pagos) {
  if (!Array.isArray(pagos) || !pagos.length) return undefined;
  return pagos.map((p) => ({
    metodo: String(p?.metodo ?? ''),
    moneda: p?.moneda === 'USD' ? 'USD' : 'BS',
    montoUsd: dos(p?.montoUsd),
    montoBs: dos(p?.montoBs),
    tasaCambio: p?.tasaCambio ? cuatro(p.tasaCambio) : null,
    referencia: p?.referencia ?? null,
  }));
}

/** "dd/mm/aaaa hh:mm" at Caracas time, as tickets carry it. */
export function fechaHoraTicket(unix) {
  return formatearFecha(new Date(unix * 1000)).replace(', ', ' ');
}

/**
 * The change of a charge as the program records it: the state as the page
 * sent it (without a settlement: "PAGADO" when there is change, else
 * "SIN_VUELTO"); a change kept ("RETENIDO") above 0 leaves a rounding.
 */
export function resolverVuelto(a, { vueltoBs, resolucion, tasa, ventaId, ahora }) {
  const estado = resolucion ? String(resolucion.estado ?? '') : vueltoBs.esPositivo() ? 'PAGADO' : 'SIN_VUELTO';
  const r = { estadoVuelto: estado };
  if (resolucion?.metodo) r.metodoVuelto = String(resolucion.metodo);
  if (vueltoBs.esPositivo()) r.montoVueltoBs = dos(vueltoBs);
  const usd = decimalDe(String(resolucion?.montoUsd ?? ''));
  if (usd) r.montoVueltoUsd = usd.aTexto();
  const tv = decimalDe(String(resolucion?.tasa ?? ''));
  if (tv) r.tasaVuelto = tv.aTexto();
  if (estado === 'RETENIDO' && vueltoBs.esPositivo()) {
    a.estado.redondeos.unshift({
      id: `red-${idAleatorio(6).toLowerCase()}`,
      ventaId,
      montoBs: dos(vueltoBs),
      montoUsd: dos(vueltoBs.dividir(tasa, 4) ?? 0),
      tasa: cuatro(tasa),
      fechaUnix: ahora,
      jornadaId: a.estado.jornadaActual?.id ?? null,
      operador: a.estado.jornadaActual?.operadorActual ?? null,
      metodo: resolucion?.metodo ?? null,
      firmaSha256: hexAleatorio(64),
    });
  }
  return r;
}

/** Adds a ticket to the open shift (signo -1 takes it back out). */
export function sumarAJornada(a, ticket, signo = 1) {
  const j = a.estado.jornadaActual;
  if (!j) return;
  const s = (v) => (signo > 0 ? d(v) : d(v).negar());
  j.ventasTotalUsd = d(j.ventasTotalUsd).sumar(s(ticket.totalUsd)).aTexto(2);
  j.ventasTotalBs = d(j.ventasTotalBs).sumar(s(ticket.totalBs)).aTexto(2);
  j.ticketsEmitidos = Math.max(0, (j.ticketsEmitidos ?? 0) + signo);
  if (ticket.estadoVuelto === 'PAGADO') j.vueltoPagadoBs = d(j.vueltoPagadoBs).sumar(s(ticket.vueltoBs)).aTexto(2);
  if (ticket.estadoVuelto === 'RETENIDO') j.vueltoRetenidoBs = d(j.vueltoRetenidoBs).sumar(s(ticket.vueltoBs)).aTexto(2);
}

export function registrarTicket(a, ticket) {
  a.estado.tickets.unshift(ticket);
  a.estado.ventasTotalUsd = d(a.estado.ventasTotalUsd).sumar(ticket.totalUsd).aNumero();
  a.estado.ventasTotalBs = d(a.estado.ventasTotalBs).sumar(ticket.totalBs).aNumero();
  sumarAJornada(a, ticket, 1);
}

export const comandosVentas = {
  previsualizar_cobro: (a, { items, tasaCobro }) => {
    if (!Array.isArray(items) || !items.length) throw errorDelPrograma('venta vacia', 'Agregue productos al carrito');
    const tasa = exigirCobro(a, tasaCobro, { turno: false });
    const t = totalesDe(lineasDeItems(a, items, tasa));
    return { totalUsd: t.usd.aTexto(), totalBs: t.bs.aTexto(), tasaAplicada: tasa.aTexto() };
  },

  registrar_venta: (a, { items, montoRecibidoBs, tasaCobro, pagos, resolucionVuelto, idempotencyKey }) => {
    if (!Array.isArray(items) || !items.length) throw errorDelPrograma('venta vacia', 'Agregue productos al carrito');
    const tasa = exigirCobro(a, tasaCobro, { turno: true });
    const recibido = decimalDe(String(montoRecibidoBs ?? ''));
    if (!recibido) throw errorDelPrograma(`monto invalido: ${montoRecibidoBs ?? ''}`, 'Se esperaba un numero decimal');
    const ahora = ahoraUnix();
    const claves = a.estado.dedupVentas;
    if (typeof idempotencyKey === 'string') {
      for (const [k, v] of claves) if (ahora - v.unix >= VIDA_CLAVE_S) claves.delete(k);
      const anterior = claves.get(idempotencyKey);
      if (anterior) {
        const ticket = a.estado.tickets.find((t) => t.ventaId === anterior.ventaId);
        if (!ticket) throw errorDelPrograma('violacion de negocio: producto inexistente en el catalogo', KOVRA);
        return ticket;
      }
    }
    const lineas = lineasDeItems(a, items, tasa);
    const totales = totalesDe(lineas);
    if (recibido.esPositivo() && totales.bs.restar(recibido).comparar('0.01') > 0) {
      throw errorDelPrograma('monto insuficiente', 'El pago recibido no cubre el total en bolivares');
    }
    const vueltoBs = recibido.esPositivo() ? recibido.restar(totales.bs) : Decimal.cero();
    const leidos = leerPagos(pagos);
    sacarStock(lineas);
    const ventaId = `TRX-${digitosAleatorios(5)}`;
    const jornada = a.estado.jornadaActual;
    const operador = jornada ? (jornada.operadoresActivos ?? []).join(', ') || jornada.operadorActual : null;
    const ticket = {
      ventaId,
      lineas: lineas.map((l) => lineaTicket(l, tasa)),
      totalUsd: dos(totales.usd),
      totalBs: dos(totales.bs),
      montoRecibidoBs: dos(recibido),
      vueltoBs: dos(vueltoBs),
      tasaDelDia: cuatro(tasa),
      ...(pagosTicket(leidos) ? { pagos: pagosTicket(leidos) } : {}),
      ...resolverVuelto(a, { vueltoBs, resolucion: resolucionVuelto, tasa, ventaId, ahora }),
      fechaHora: fechaHoraTicket(ahora),
      canal: 'VENTA DIRECTA',
      ...(operador ? { operador } : {}),
      fechaUnix: ahora,
    };
    registrarTicket(a, ticket);
    if (typeof idempotencyKey === 'string') claves.set(idempotencyKey, { unix: ahora, ventaId });
    a.persist();
    return ticket;
  },

  listar_ventas: (a) => a.estado.tickets,

  eliminar_venta: (a, { ventaId }) => {
    const ticket = a.estado.tickets.find((t) => t.ventaId === ventaId);
    if (!ticket) throw rechazo('Venta no encontrada');
    devolverStock(a, ticket.lineas);
    const jornada = a.estado.jornadaActual;
    a.estado.anulaciones.unshift({
      id: `anu-${idAleatorio(8).toLowerCase()}`,
      ventaId,
      etiqueta: ticket.etiqueta ?? '',
      totalUsd: ticket.totalUsd,
      totalBs: ticket.totalBs,
      fechaAnulacionUnix: ahoraUnix(),
      jornadaId: jornada?.id ?? null,
      operador: jornada?.operadorActual ?? null,
      motivo: 'ERROR OPERATIVO',
      firmaSha256: hexAleatorio(64),
    });
    if (jornada && (ticket.fechaUnix ?? 0) >= jornada.inicioUnix) sumarAJornada(a, ticket, -1);
    a.estado.tickets = a.estado.tickets.filter((t) => t !== ticket);
    a.persist();
    return true;
  },

  listar_anulaciones: (a, { limite }) =>
    Number.isInteger(limite) ? a.estado.anulaciones.slice(0, limite) : a.estado.anulaciones,
  listar_redondeos: (a, { limite }) =>
    Number.isInteger(limite) ? a.estado.redondeos.slice(0, limite) : a.estado.redondeos,
};
