// Open accounts and debts of the sample shop, with the program's checks and
// refusal texts. Their totals are computed from the consumptions at the
// moment of each answer, as the real ones are; a consumption is named by its
// line index ("consumo-{i}"), so that removing one renames those after it.
// A payment on account lowers what is due once: the page records it in dollars
// ("montoUsd"); a bolívar sum, when one is sent, is kept and subtracted from
// the bolívars due after the dollars were.

import { Decimal } from '../../nucleo/decimal.js';
import {
  ahoraUnix, buscarProducto, d, decimalDe, dos, cuatro, errorDelPrograma, hexAleatorio, modoDeVenta, tasaDemo,
} from './comun.js';
import { fechaHoraTicket, pagosTicket, registrarTicket, resolverVuelto } from './ventas.js';

const KOVRA = 'Fallo del almacenamiento local embebido (Kovra)';
const TOLERANCIA = Decimal.de('0.01');
const BIT_CUENTAS = 8;
const BIT_PESABLE = 2;

const negocio = (m) => errorDelPrograma(`violacion de negocio: ${m}`, KOVRA);
const sinCuenta = (ventaId) => negocio(`cuenta abierta inexistente o ya cerrada: ${ventaId}`);
const montoInvalido = (diagnosis) => errorDelPrograma('monto invalido', diagnosis);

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
  if (!c) throw sinCuenta(ventaId);
  return c;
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
  dto.consumos = consumos.map((x, i) => ({
    id: `consumo-${i}`,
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

function uuid() {
  if (globalThis.crypto?.randomUUID) return globalThis.crypto.randomUUID();
  const h = hexAleatorio(32);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-4${h.slice(13, 16)}-a${h.slice(17, 20)}-${h.slice(20, 32)}`;
}

/** A JSON number read as the program reads it: absent (null) is 0, not finite or not a number is refused. */
function montoJson(valor, finito, valido) {
  if (valor === undefined || valor === null) return Decimal.cero();
  if (typeof valor !== 'number') throw montoInvalido(valido);
  if (!Number.isFinite(valor)) throw montoInvalido(finito);
  const x = Decimal.intentar(String(valor));
  if (!x) throw montoInvalido(valido);
  return x;
}

/** The units of stock one item of the mode takes, as the program resolves it. */
function factorDe(p, modo) {
  return modoDeVenta(p, modo).factor;
}

export const comandosCuentas = {
  listar_cuentas: (a) => {
    exigirNegocio(a);
    return [...(a.estado.cuentas ?? [])]
      .sort((x, y) => (x.ventaId < y.ventaId ? 1 : x.ventaId > y.ventaId ? -1 : 0))
      .map((c) => cuentaDto(a, c));
  },

  abrir_cuenta: (a, { etiqueta, tipo, nota, cliente }) => {
    exigirNegocio(a);
    exigirTurno(a);
    if ((Number(a.estado.config.capacidades) & BIT_CUENTAS) === 0) {
      throw errorDelPrograma('capacidad no activa en la configuracion del negocio: bits solicitados 0b00001000', 'Regla de negocio violada');
    }
    const e = String(etiqueta ?? '').trim();
    if (!e) throw errorDelPrograma('etiqueta requerida', 'Identifique mesa o cliente');
    const c = {
      ventaId: uuid(),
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
    if (!p) throw negocio('producto inexistente en el catalogo');
    const { precio, factor } = modoDeVenta(p, modo);
    const unidades = q.multiplicar(factor);
    const pesable = (Number(p.capacidades) & BIT_PESABLE) !== 0;
    if (!unidades.esPositivo() || (!pesable && unidades.redondear(0).comparar(unidades) !== 0)) {
      throw negocio(`cantidad invalida para producto de venta unitaria: ${unidades.aTextoCorto()}`);
    }
    if (!p.sinStock && unidades.comparar(d(p.stock)) > 0) {
      throw negocio(`stock insuficiente: disponible ${d(p.stock).aTextoCorto()}, solicitado ${unidades.aTextoCorto()}`);
    }
    const existente = c.consumos.find((x) => x.sku === p.sku && (x.modoVenta ?? 'unidad') === modo);
    if (existente) existente.cantidad = d(existente.cantidad).sumar(q).aTexto();
    else {
      c.consumos.push({ sku: p.sku, nombre: p.nombre, cantidad: q.aTexto(), precioUsd: precio.aTexto(), tasaBloqueada: tasa.aTexto(), modoVenta: modo });
    }
    if (!p.sinStock) p.stock = d(p.stock).restar(unidades).aTextoCorto();
    return guardar(a, c);
  },

  eliminar_consumo: (a, { ventaId, consumoId, cantidad }) => {
    exigirNegocio(a);
    exigirTurno(a);
    const m = /^consumo-(\d+)$/.exec(String(consumoId ?? ''));
    if (!m) throw errorDelPrograma('consumo invalido', 'El ID del consumo no es valido');
    const texto = typeof cantidad === 'string' ? cantidad.trim() : '';
    let parcial = null;
    if (texto) {
      parcial = decimalDe(texto);
      if (!parcial) throw errorDelPrograma(`monto invalido: ${texto}`, 'Se esperaba un numero decimal');
    }
    const c = buscarCuenta(a, ventaId);
    const i = Number(m[1]);
    if (i >= c.consumos.length) throw sinCuenta(ventaId);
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
    const usd = montoJson(montoUsd, 'El monto en USD no es un numero finito', 'El monto en USD no es un decimal valido');
    const bs = montoJson(montoBs, 'El monto en Bs no es un numero finito', 'El monto en Bs no es un decimal valido');
    if (usd.esNegativo() || bs.esNegativo()) throw montoInvalido('El abono no puede ser negativo');
    if (usd.esCero() && bs.esCero()) throw montoInvalido('El abono debe ser mayor a cero');
    const c = buscarCuenta(a, ventaId);
    if (!c.consumos.length) throw sinCuenta('No se puede abonar a una cuenta sin productos registrados');
    c.abonosUsd = d(c.abonosUsd ?? 0).sumar(usd).aTexto();
    c.abonosBs = d(c.abonosBs ?? 0).sumar(bs).aTexto();
    return guardar(a, c);
  },

  editar_abono_cuenta: (a, { ventaId, nuevoAbonoUsd }) => {
    exigirNegocio(a);
    exigirTurno(a);
    if (nuevoAbonoUsd === undefined || nuevoAbonoUsd === null) throw 'invalid args `nuevoAbonoUsd`';
    const v = montoJson(nuevoAbonoUsd, 'El nuevo abono no es un numero finito', 'El nuevo abono no es un decimal valido');
    if (v.esNegativo()) throw montoInvalido('El abono no puede ser negativo');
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
    const operador = jornada ? jornada.operadorActual || jornada.operadorInicial || '' : '';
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
    const ticket = {
      ventaId: c.ventaId,
      lineas: c.consumos.map((x) => {
        const sub = subtotalDe(x);
        const t = tasaDeLinea(a, x);
        return {
          sku: x.sku, nombre: x.nombre, cantidad: d(x.cantidad).aTextoCorto(), precioUsd: dos(x.precioUsd), tasaBloqueada: cuatro(t),
          subtotalUsd: dos(sub), subtotalBs: dos(sub.multiplicar(t)), modoVenta: x.modoVenta ?? 'unidad',
        };
      }),
      totalUsd: dos(du),
      totalBs: dos(db),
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
    if (au.comparar(lineas) > 0) {
      // What was paid beyond the consumptions is kept as the customer's credit.
      const s = au.restar(lineas);
      const corte = s.aTexto().includes('.') ? s.aTexto().replace(/(\.\d{0,2})\d*$/, '$1').padEnd(s.aTexto().indexOf('.') + 3, '0') : `${s.aTexto()}.00`;
      a.estado.tickets.unshift({
        ventaId: uuid(),
        lineas: [],
        totalUsd: '0.00',
        totalBs: '0.00',
        montoRecibidoBs: '0.00',
        vueltoBs: '0.00',
        tasaDelDia: cuatro(tasa),
        pagos: [{ metodo: 'SALDO.A_FAVOR', moneda: 'USD', montoUsd: s.aTexto(), montoBs: s.multiplicar(tasa).aTexto(), tasaCambio: tasa.aTexto(), referencia: c.ventaId }],
        estadoVuelto: 'SALDO_A_FAVOR',
        montoVueltoUsd: s.aTexto(),
        tasaVuelto: tasa.aTexto(),
        fechaHora: fechaHoraTicket(ahora),
        canal: 'SALDO A FAVOR',
        ...(cliente ? { operador: cliente } : {}),
        etiqueta: `Saldo a favor de ${c.etiqueta}`,
        nota: `Saldo a favor de $${corte} generado al cerrar ${c.ventaId}`,
        fechaUnix: ahora,
      });
    }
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
