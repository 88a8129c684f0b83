// AlmacenDemo: the offline sample back end. Outside the desktop program the
// bridge hands every command to `emularComando`, which answers from a small
// sample shop kept in local storage, in the shapes of the real answers. Its
// rules are simplified and it writes no store, file or backup. Money is
// exact decimal arithmetic, as everywhere on the page.

import {
  CLAVE_ESTADO_DEMO,
  CLAVES_DEMO_ANTIGUAS,
  EVENTO_TASA_ACTUALIZADA,
} from '../nucleo/config.js';
import { borrarClave, escribirClave, leerClave } from '../nucleo/almacenamiento.js';
import { Decimal } from '../nucleo/decimal.js';
import { horaCorta12 } from '../nucleo/formato.js';
import { bajoOrigenDelPrograma, puenteDelPrograma } from '../nucleo/puente.js';
import { crearSemilla, semillaDeuda } from './semilla.js';
import { consultarTasaPublica } from './tasa_publica.js';
import { COMANDOS } from './comandos/index.js';
import { MAX_HISTORICO_TASAS, ahoraUnix, idAleatorio } from './comandos/comun.js';

/** Members written under the storage key; config, lotes, anulaciones, redondeos and dedupVentas are not. */
const GUARDADOS = [
  'productos', 'cuentas', 'categorias', 'tasasImpuestos', 'tasaActual', 'respaldos', 'historicoTasas',
  'tickets', 'ventasTotalUsd', 'ventasTotalBs', 'pinDueno', 'metodosPago', 'operadores', 'jornadaActual',
  'historicoJornadas', 'semaforoStock',
];

const METODOS_USD = new Set(['DOL.CASH', 'ZELLE', 'BINAN.USDT']);
const ALIAS_METODOS = { 'DOLAR.EFEC.': 'DOL.CASH', 'USDT BINAN.': 'BINAN.USDT' };

const clonar = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

export class AlmacenDemo {
  constructor({ traer } = {}) {
    this.traer = traer;
    this.estado = crearSemilla(ahoraUnix());
  }

  /** The start of every page load: older keys dropped, stored state read, public rate asked. */
  arrancar() {
    for (const clave of CLAVES_DEMO_ANTIGUAS) borrarClave(clave);
    this.cargarGuardado();
    return this.refrescarTasaEnVivo();
  }

  cargarGuardado() {
    const texto = leerClave(CLAVE_ESTADO_DEMO);
    if (!texto) return;
    try {
      leerSobreSemilla(this.estado, JSON.parse(texto));
    } catch {
      // A state that cannot be read leaves what was built so far.
    }
  }

  persist() {
    const guardado = {};
    for (const m of GUARDADOS) guardado[m] = this.estado[m];
    escribirClave(CLAVE_ESTADO_DEMO, JSON.stringify(guardado));
  }

  /**
   * Asks the public service and, on a valid answer, takes it as the sample
   * rate. Inside the program (bridge present, or its origin) the answer never
   * becomes the page's working rate: sales there are priced by the back end's
   * rate only.
   */
  async refrescarTasaEnVivo() {
    const a = await consultarTasaPublica(this.traer ? { traer: this.traer } : undefined);
    if (!a) return false;
    const r = Decimal.intentar(this.estado.tasaActual?.valor);
    let fluctuacionPct = null;
    let direccion = null;
    if (r && r.esPositivo() && r.comparar(a) !== 0) {
      const n = a.restar(r).dividir(r, 12).multiplicar(100);
      fluctuacionPct = n.abs().aTexto(2);
      direccion = n.esPositivo() ? 'subio' : 'bajo';
    }
    this.estado.tasaActual = { valor: a.aTexto(4), fechaUnix: ahoraUnix(), fluctuacionPct, direccion, fuente: 'BCV' };
    this.estado.historicoTasas = [
      {
        id: `tx-${idAleatorio(5).toLowerCase()}`,
        valor: a.aTexto(4),
        fechaHora: `Hoy, ${horaCorta12(new Date())}`,
        tipo: 'automático',
        motivo: 'Sincronización BCV en vivo',
      },
      ...(this.estado.historicoTasas ?? []),
    ].slice(0, MAX_HISTORICO_TASAS);
    this.persist();
    if (!puenteDelPrograma() && !bajoOrigenDelPrograma()) {
      window.dispatchEvent(new CustomEvent(EVENTO_TASA_ACTUALIZADA, { detail: a.aNumero() }));
    }
    return true;
  }

  /** One command of the sample shop. Refusals are errors with the real texts. */
  async emularComando(comando, argumentos = {}) {
    const cuerpo = COMANDOS[comando];
    if (!cuerpo) return null;
    const respuesta = await cuerpo(this, argumentos ?? {});
    return respuesta === undefined ? null : clonar(respuesta);
  }
}

/** Step 3 of the start: a stored state read over the seed. */
export function leerSobreSemilla(estado, guardado) {
  if (!guardado || typeof guardado !== 'object') return;
  const semillaPorSku = new Map(estado.productos.map((p) => [p.sku, p]));

  if (Array.isArray(guardado.productos)) {
    estado.productos = guardado.productos.map((p) => {
      const semilla = semillaPorSku.get(p?.sku);
      const unidad = String(p?.unidad ?? semilla?.unidad ?? '').toLowerCase();
      const precioBruto = Decimal.intentar(p?.precioBrutoUsd);
      return {
        ...p,
        unidad: unidad === 'kg' || unidad === 'ml' ? unidad : 'un',
        categoriaId: String(p?.categoriaId ?? '').trim() ? p.categoriaId : semilla?.categoriaId ?? 'cat-general',
        precioBrutoUsd:
          precioBruto && precioBruto.esPositivo()
            ? p.precioBrutoUsd
            : semilla?.precioBrutoUsd ?? Decimal.de(p?.precioUsd).multiplicar('0.65').aTexto(2),
      };
    });
  }

  if (Array.isArray(guardado.cuentas) && guardado.cuentas.length) {
    const ahora = ahoraUnix();
    estado.cuentas = guardado.cuentas.map((c) => {
      const cuenta = { ...c };
      cuenta.consumos = Array.isArray(c.consumos) ? c.consumos : [];
      cuenta.abonosUsd = c.abonosUsd ?? '0.00';
      if (!cuenta.tipo) cuenta.tipo = /taller|deuda/i.test(String(c.etiqueta ?? '')) ? 'deuda' : 'activa';
      if (!cuenta.fechaAperturaUnix) cuenta.fechaAperturaUnix = cuenta.tipo === 'deuda' ? ahora - 3 * 86400 : ahora - 3600;
      const total = Decimal.intentar(c.totalParcialUsd);
      if (!cuenta.consumos.length && total && total.esPositivo()) {
        cuenta.consumos = [
          { id: 'con-prev', sku: 'CONSUMO-PREV', nombre: 'Consumos acumulados', cantidad: '1', precioUsd: total.aTexto(2), subtotalUsd: total.aTexto(2), modoVenta: 'unidad' },
        ];
      }
      cuenta.lineas = cuenta.consumos.length;
      return cuenta;
    });
    if (!estado.cuentas.some((c) => c.tipo === 'deuda')) {
      const tasa = Decimal.intentar(guardado.tasaActual?.valor) ?? Decimal.de(estado.tasaActual.valor);
      estado.cuentas.push(semillaDeuda(ahora, tasa));
    }
  }

  if (Array.isArray(guardado.metodosPago)) {
    const vistos = new Set();
    const lista = [];
    for (const m of [...estado.metodosPago, ...guardado.metodosPago]) {
      const bruto = typeof m === 'string' ? m : m?.nombre;
      let nombre = String(bruto ?? '').trim().toUpperCase();
      nombre = ALIAS_METODOS[nombre] ?? nombre;
      if (!nombre || vistos.has(nombre)) continue;
      vistos.add(nombre);
      const moneda = METODOS_USD.has(nombre) || (typeof m === 'object' && m?.moneda === 'USD') ? 'USD' : 'BS';
      lista.push({ nombre, moneda });
    }
    estado.metodosPago = [...lista.filter((m) => m.moneda === 'BS'), ...lista.filter((m) => m.moneda === 'USD')];
  }

  for (const m of GUARDADOS) {
    if (m === 'productos' || m === 'cuentas' || m === 'metodosPago') continue;
    if (!(m in guardado) || guardado[m] === undefined) continue;
    if (m === 'tickets' && !(Array.isArray(guardado.tickets) && guardado.tickets.length)) continue;
    estado[m] = guardado[m];
  }
  if (estado.pinDueno) estado.config = { ...estado.config, tienePin: true };
}
