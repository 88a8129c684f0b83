// The exchange rate of the sample shop. Forcing a refresh and going back to
// the central bank's rate ask the public service; a manual rate is kept
// with its history row.

import { horaCorta12 } from '../../nucleo/formato.js';
import { MAX_HISTORICO_TASAS, ahoraUnix, cantidadPositiva, cuatro, idAleatorio, rechazo } from './comun.js';

function tasaInfo(a) {
  const t = a.estado.tasaActual ?? {};
  return {
    valor: t.valor ?? '0',
    fechaUnix: t.fechaUnix ?? 0,
    fluctuacionPct: t.fluctuacionPct ?? null,
    direccion: t.direccion ?? null,
    fuente: t.fuente || 'BCV',
  };
}

export const comandosTasa = {
  obtener_tasa_bcv: (a) => tasaInfo(a),

  forzar_actualizacion_tasa: async (a) => {
    await a.refrescarTasaEnVivo();
    return tasaInfo(a);
  },

  volver_a_bcv: async (a) => {
    a.estado.tasaActual = { ...a.estado.tasaActual, fuente: 'BCV' };
    await a.refrescarTasaEnVivo();
    a.persist();
    return tasaInfo(a);
  },

  fijar_tasa_manual: (a, { tasa }) => {
    const valor = cantidadPositiva(tasa);
    if (!valor) throw rechazo('Tasa invalida: debe ser un numero mayor a cero');
    a.estado.tasaActual = { valor: cuatro(valor), fechaUnix: ahoraUnix(), fluctuacionPct: null, direccion: null, fuente: 'MANUAL' };
    a.estado.historicoTasas = [
      {
        id: `tx-${idAleatorio(5).toLowerCase()}`,
        valor: cuatro(valor),
        fechaHora: `Hoy, ${horaCorta12(new Date())}`,
        tipo: 'manual',
        motivo: 'Ajuste manual por el usuario',
      },
      ...(a.estado.historicoTasas ?? []),
    ].slice(0, MAX_HISTORICO_TASAS);
    a.persist();
    return tasaInfo(a);
  },

  listar_historico_tasas: (a) => a.estado.historicoTasas ?? [],
};
