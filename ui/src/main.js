// The page's entry: styles, the offline sample shop (its start runs in every
// page, the public rate query included) and the app shell.

import './estilos.css';
import { usarRespaldoSinPrograma } from './nucleo/puente.js';
import { AlmacenDemo } from './demo/almacen_demo.js';
import { AppShell } from './app_shell.js';

const almacenDemo = new AlmacenDemo();
usarRespaldoSinPrograma((comando, argumentos) => almacenDemo.emularComando(comando, argumentos));
almacenDemo.arrancar();

function iniciar() {
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  const shell = new AppShell();
  shell.arrancar();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', iniciar);
else iniciar();
