// Exact decimal numbers for money, quantities and rates: an integer
// mantissa (BigInt) and a count of decimal places. The page never prices
// anything in binary floating point: 0.1 + 0.2 is 0.3 here.

const DIEZ = 10n;

function potencia(n) {
  return DIEZ ** BigInt(n);
}

/** Divides a by b (b > 0), rounding half away from zero. */
function dividirRedondeando(a, b) {
  const negativo = a < 0n;
  const abs = negativo ? -a : a;
  let q = abs / b;
  if ((abs % b) * 2n >= b) q += 1n;
  return negativo ? -q : q;
}

const PATRON = /^([+-])?(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/;

export class Decimal {
  /** @param {bigint} mantisa @param {number} escala */
  constructor(mantisa, escala) {
    this.m = mantisa;
    this.e = escala;
  }

  static cero() {
    return new Decimal(0n, 0);
  }

  /**
   * From a Decimal, a finite number (through its shortest decimal text) or a
   * decimal text with a point ("-12.50", "1e-3"). Anything else gives null.
   */
  static intentar(valor) {
    if (valor instanceof Decimal) return valor;
    if (typeof valor === 'bigint') return new Decimal(valor, 0);
    if (typeof valor === 'number') {
      if (!Number.isFinite(valor)) return null;
      valor = String(valor);
    }
    if (typeof valor !== 'string') return null;
    const t = valor.trim();
    const p = PATRON.exec(t);
    if (!p || (p[2] === '' && (p[3] === undefined || p[3] === ''))) return null;
    const fraccion = p[3] ?? '';
    let mantisa = BigInt((p[2] || '0') + fraccion);
    let escala = fraccion.length;
    const exponente = p[4] ? Number(p[4]) : 0;
    if (Math.abs(exponente) > 400) return null;
    if (exponente > 0) {
      if (exponente >= escala) {
        mantisa *= potencia(exponente - escala);
        escala = 0;
      } else escala -= exponente;
    } else escala -= exponente;
    if (p[1] === '-') mantisa = -mantisa;
    return new Decimal(mantisa, escala);
  }

  /** As `intentar`, but 0 for what cannot be read. */
  static de(valor) {
    return Decimal.intentar(valor) ?? Decimal.cero();
  }

  conEscala(escala) {
    if (escala === this.e) return this;
    if (escala > this.e) return new Decimal(this.m * potencia(escala - this.e), escala);
    return new Decimal(dividirRedondeando(this.m, potencia(this.e - escala)), escala);
  }

  /** Rounded to `decimales` places, half away from zero. */
  redondear(decimales) {
    return this.conEscala(decimales);
  }

  sumar(otro) {
    const b = Decimal.de(otro);
    const e = Math.max(this.e, b.e);
    return new Decimal(this.conEscala(e).m + b.conEscala(e).m, e);
  }

  restar(otro) {
    return this.sumar(Decimal.de(otro).negar());
  }

  multiplicar(otro) {
    const b = Decimal.de(otro);
    return new Decimal(this.m * b.m, this.e + b.e);
  }

  /** this / otro with `decimales` places (half away from zero); null when otro is 0. */
  dividir(otro, decimales = 10) {
    const b = Decimal.de(otro);
    if (b.m === 0n) return null;
    // this.m / 10^this.e ÷ b.m / 10^b.e = (this.m · 10^(decimales + b.e - this.e)) / b.m
    let numerador = this.m;
    let denominador = b.m;
    const desplazamiento = decimales + b.e - this.e;
    if (desplazamiento >= 0) numerador *= potencia(desplazamiento);
    else denominador *= potencia(-desplazamiento);
    if (denominador < 0n) {
      numerador = -numerador;
      denominador = -denominador;
    }
    return new Decimal(dividirRedondeando(numerador, denominador), decimales);
  }

  negar() {
    return new Decimal(-this.m, this.e);
  }

  abs() {
    return this.m < 0n ? this.negar() : this;
  }

  comparar(otro) {
    const b = Decimal.de(otro);
    const e = Math.max(this.e, b.e);
    const x = this.conEscala(e).m;
    const y = b.conEscala(e).m;
    return x < y ? -1 : x > y ? 1 : 0;
  }

  esCero() {
    return this.m === 0n;
  }

  esPositivo() {
    return this.m > 0n;
  }

  esNegativo() {
    return this.m < 0n;
  }

  /** Plain decimal text with exactly `decimales` places (all places when omitted). */
  aTexto(decimales) {
    const d = decimales === undefined ? this : this.conEscala(decimales);
    const negativo = d.m < 0n;
    let digitos = (negativo ? -d.m : d.m).toString();
    if (d.e > 0) {
      digitos = digitos.padStart(d.e + 1, '0');
      digitos = `${digitos.slice(0, -d.e)}.${digitos.slice(-d.e)}`;
    }
    return (negativo && d.m !== 0n ? '-' : '') + digitos;
  }

  /** Text without trailing zeros after the point ("1.50" → "1.5", "3.00" → "3"). */
  aTextoCorto() {
    const t = this.aTexto();
    return t.includes('.') ? t.replace(/\.?0+$/, '') : t;
  }

  aNumero() {
    return Number(this.aTexto());
  }

  toString() {
    return this.aTexto();
  }
}
