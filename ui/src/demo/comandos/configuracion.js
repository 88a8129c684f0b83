// Set-up, owner PIN and heartbeat of the sample shop.

import { protegerClave, verificarClave } from '../clave.js';
import { rechazo } from './comun.js';

export const comandosConfiguracion = {
  obtener_config: (a) => (a.estado.config ? { ...a.estado.config } : null),

  inicializar_negocio: async (a, { nombre, rubros, pinDueno, privacidadInventario }) => {
    const pin = typeof pinDueno === 'string' ? pinDueno : '';
    a.estado.pinDueno = pin ? await protegerClave(pin) : '';
    a.estado.config = {
      nombre: String(nombre ?? '').trim() || 'Mi Negocio Demo',
      rubros: Number(rubros) || 15,
      capacidades: 59,
      tienePin: Boolean(pin),
      privacidadInventario: privacidadInventario === true,
    };
    a.persist();
    return null;
  },

  validar_pin_dueno: async (a, { pin }) => {
    if (!a.estado.pinDueno) return true;
    return verificarClave(pin, a.estado.pinDueno);
  },

  cambiar_pin_dueno: async (a, { pinAnterior, pinNuevo }) => {
    if (a.estado.pinDueno && !(await verificarClave(pinAnterior ?? '', a.estado.pinDueno))) {
      throw rechazo('La clave anterior no coincide.');
    }
    const nuevo = typeof pinNuevo === 'string' ? pinNuevo : '';
    a.estado.pinDueno = nuevo ? await protegerClave(nuevo) : '';
    if (a.estado.config) a.estado.config = { ...a.estado.config, tienePin: Boolean(nuevo) };
    a.persist();
    return true;
  },

  latido: () => true,
  estado_almacen: () => ({ soloLectura: false, aviso: null }),
};
