// The page's entry: styles, the offline sample shop (its start runs in every
// page, the public rate query included) and the app shell.

import './estilos.css';
import { bajoOrigenDelPrograma, invocar, usarRespaldoSinPrograma } from './nucleo/puente.js';
import { AlmacenDemo } from './demo/almacen_demo.js';
import { AppShell } from './app_shell.js';

const almacenDemo = new AlmacenDemo();
usarRespaldoSinPrograma((comando, argumentos) => almacenDemo.emularComando(comando, argumentos));
almacenDemo.arrancar();

// Outside the program the sample shop stands where the program's back end
// would, reachable in the bridge's own shape, so that the page tests can
// prepare data the same way against either.
if (!bajoOrigenDelPrograma()) window.__VELMORA_MUESTRA__ = Object.freeze({ invocar });

function iniciar() {
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  const shell = new AppShell();
  shell.arrancar();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', iniciar);
else iniciar();
