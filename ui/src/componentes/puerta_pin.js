// The owner-PIN gate in front of a screen: a password field checked with
// `validar_pin_dueno`. No limit on attempts (the back end holds the PIN).

import { CLASES, el, reemplazar } from '../nucleo/dom.js';

/**
 * Opens the gate in the dialog mount. Resolves 'ok' after a valid PIN,
 * 'extra' when the optional third button is pressed and null on "CANCELAR".
 * @param {{modalRoot: HTMLElement, titulo: string, texto: string,
 *          validar: (pin: string) => Promise<boolean>, extra?: string}} opciones
 */
export function pedirClave({ modalRoot, titulo, texto, validar, extra }) {
  return new Promise((resolver) => {
    const terminar = (resultado) => {
      modalRoot.replaceChildren();
      resolver(resultado);
    };
    const error = el('p', {
      class: 'hidden text-sm font-bold text-red-700',
      text: 'Clave incorrecta.',
      attrs: { 'data-puerta': 'error' },
    });
    const campo = el('input', {
      class: `${CLASES.campo} text-center text-lg tracking-[0.3em]`,
      attrs: { type: 'password', inputmode: 'numeric', maxlength: 16, autocomplete: 'off', 'data-puerta': 'pin' },
      on: {
        keydown: (e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            entrar();
          }
        },
      },
    });
    let comprobando = false;
    const entrar = async () => {
      if (comprobando) return;
      comprobando = true;
      let valida = false;
      try {
        valida = (await validar(campo.value)) === true;
      } catch {
        valida = false;
      }
      comprobando = false;
      if (valida) terminar('ok');
      else {
        error.classList.remove('hidden');
        campo.select();
      }
    };
    const boton = (textoBoton, estilo, alPulsar) =>
      el('button', { class: `${CLASES.boton} ${estilo}`, text: textoBoton, attrs: { type: 'button' }, on: { click: alPulsar } });

    reemplazar(
      modalRoot,
      el(
        'div',
        { class: `${CLASES.velo} z-50`, attrs: { 'data-ventana': 'puerta-pin' } },
        el(
          'div',
          { class: `${CLASES.tarjeta} w-full max-w-sm p-5 space-y-3`, attrs: { role: 'dialog', 'aria-modal': 'true' } },
          el('h2', { class: 'font-heading font-black text-xl', text: titulo }),
          el('p', { class: 'text-sm text-gray-600', text: texto }),
          campo,
          error,
          el(
            'div',
            { class: 'flex justify-end gap-2 pt-1' },
            boton('CANCELAR', CLASES.botonBlanco, () => terminar(null)),
            boton('ENTRAR', CLASES.botonNegro, entrar),
          ),
          extra
            ? el('button', {
                class: `${CLASES.boton} ${CLASES.botonBlanco} w-full text-xs`,
                text: extra,
                attrs: { type: 'button' },
                on: { click: () => terminar('extra') },
              })
            : null,
        ),
      ),
    );
    campo.focus();
  });
}
