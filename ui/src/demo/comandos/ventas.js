// Charges, previews, the sales list and voiding in the sample shop.

import { Decimal } from '../../nucleo/decimal.js';
import { formatearFecha } from '../../nucleo/formato.js';
import {
  ahoraUnix, buscarProducto, d, digitosAleatorios, dos, cuatro, hexAleatorio, idAleatorio,
  modoDeVenta, rechazo, tasaDeCobro,
} from './comun.js';

/** Sale lines of cart items: price and stock factor of each item's mode. */
export function lineasDeItems(a, items, tasa) {
  if (!Array.isArray(items) || !items.length) throw rechazo('Carrito vacio');
  return items.map((item) => {
    const p = buscarProducto(a, item?.sku);
    if (!p) throw rechazo(`Producto no encontrado: ${item?.sku ?? ''}`);
    const modo = item.modoVenta ?? item.modo_venta ?? 'unidad';
    const { precio, factor } = modoDeVenta(p, modo);
    const cantidad = d(String(item.cantidad ?? '0').replace(',', '.'));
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

/** Takes each line's units out of stock; refuses before changing anything. */
export function sacarStock(lineas) {
  const porSku = new Map();
  for (const l of lineas) {
    const suma = (porSku.get(l.producto) ?? Decimal.cero()).sumar(l.cantidad.multiplicar(l.factor));
    porSku.set(l.producto, suma);
  }
  for (const [p, suma] of porSku) {
    if (!p.sinStock && d(p.stock).comparar(suma) < 0) {
      throw rechazo(`Stock insuficiente para ${p.nombre}. Disponible: ${p.stock}`);
    }
  }
  for (const [p, suma] of porSku) {
    if (p.sinStock) continue;
    const resto = d(p.stock).restar(suma);
    p.stock = (resto.esNegativo() ? Decimal.cero() : resto).aTextoCorto();
  }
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
 * The change of a charge: "SIN_VUELTO" when it is not above 0.009, else as
 * the page settled it; a kept change leaves a rounding record.
 */
export function resolverVuelto(a, { vueltoBs, resolucion, tasa, ventaId, ahora }) {
  if (vueltoBs.comparar('0.009') <= 0) return { estadoVuelto: 'SIN_VUELTO' };
  const estado = resolucion?.estado === 'RETENIDO' ? 'RETENIDO' : 'PAGADO';
  const r = { estadoVuelto: estado, montoVueltoBs: dos(vueltoBs) };
  if (resolucion?.metodo) r.metodoVuelto = String(resolucion.metodo);
  if (estado === 'RETENIDO') {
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
    const tasa = tasaDeCobro(a, tasaCobro);
    const t = totalesDe(lineasDeItems(a, items, tasa));
    return { totalUsd: dos(t.usd), totalBs: dos(t.bs), tasaAplicada: cuatro(tasa) };
  },

  registrar_venta: (a, { items, montoRecibidoBs, tasaCobro, pagos, resolucionVuelto, idempotencyKey }) => {
    if (idempotencyKey && a.estado.dedupVentas.has(idempotencyKey)) {
      const anterior = a.estado.tickets.find((t) => t.ventaId === a.estado.dedupVentas.get(idempotencyKey));
      if (anterior) return anterior;
    }
    const tasa = tasaDeCobro(a, tasaCobro);
    const lineas = lineasDeItems(a, items, tasa);
    const totales = totalesDe(lineas);
    sacarStock(lineas);
    const ahora = ahoraUnix();
    const ventaId = `TRX-${digitosAleatorios(5)}`;
    const recibido = d(String(montoRecibidoBs ?? '0').replace(',', '.'));
    const vuelto = recibido.esPositivo() ? recibido.restar(totales.bs.redondear(2)) : Decimal.cero();
    const vueltoBs = vuelto.esPositivo() ? vuelto : Decimal.cero();
    const jornada = a.estado.jornadaActual;
    const ticket = {
      ventaId,
      lineas: lineas.map((l) => lineaTicket(l, tasa)),
      totalUsd: dos(totales.usd),
      totalBs: dos(totales.bs),
      montoRecibidoBs: dos(recibido),
      vueltoBs: dos(vueltoBs),
      tasaDelDia: cuatro(tasa),
      ...(pagosTicket(pagos) ? { pagos: pagosTicket(pagos) } : {}),
      ...resolverVuelto(a, { vueltoBs, resolucion: resolucionVuelto, tasa, ventaId, ahora }),
      fechaHora: fechaHoraTicket(ahora),
      canal: 'VENTA DIRECTA',
      ...(jornada ? { operador: (jornada.operadoresActivos ?? []).join(', ') || jornada.operadorActual } : {}),
      fechaUnix: ahora,
    };
    registrarTicket(a, ticket);
    if (idempotencyKey) a.estado.dedupVentas.set(idempotencyKey, ventaId);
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
