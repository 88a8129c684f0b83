#!/usr/bin/env python3
"""Differential test of Decimal against Python's decimal module.

Generates a few thousand random operations with a fixed seed, computes each
expected result with the decimal module at a precision far above any exact
result of 96-bit operands (so its results are exact), applies the value type's
own rules (scales, half-to-even rounding, 96-bit limit) to that exact result,
runs the C++ calculator given as the only argument over the same lines and
compares the answers line by line.
"""
import decimal
import random
import re
import struct
import subprocess
import sys
from decimal import Decimal as D

MAX = 2**96 - 1
ESCALA_MAX = 28
CTX = decimal.Context(prec=400, rounding=decimal.ROUND_HALF_EVEN, Emin=-9999, Emax=9999,
                      traps=[])
decimal.setcontext(CTX)

PLANO = re.compile(r"^[+-]?[0-9]+(\.[0-9]+)?$")
CIENTIFICO = re.compile(r"^([+-]?[0-9]+(?:\.[0-9]+)?)[eE]([+-]?[0-9]+)$")


def texto(mag, neg, escala):
    """The value type's text: sign, integer digits, '.', exactly escala digits."""
    digitos = str(mag).rjust(escala + 1, "0")
    cuerpo = digitos if escala == 0 else digitos[:-escala] + "." + digitos[-escala:]
    return ("-" if neg and mag != 0 else "") + cuerpo


def a_texto(valor, escala):
    """Exact `valor` (a decimal.Decimal) written at `escala`, or None beyond 96 bits."""
    n = valor.scaleb(escala)
    assert n == n.to_integral_value(), (valor, escala)
    n = int(n)
    if abs(n) > MAX:
        return None
    return texto(abs(n), n < 0, escala)


def redondear(valor, escala):
    """valor x 10^escala rounded half to even, as an int."""
    return int(valor.scaleb(escala).to_integral_value(rounding=decimal.ROUND_HALF_EVEN))


def exacto_en(valor, escala):
    return valor.scaleb(escala) == valor.scaleb(escala).to_integral_value()


def escala_de(t):
    return len(t.split(".")[1]) if "." in t else 0


# ---- operands ---------------------------------------------------------------

def operando(rng):
    """A random valid decimal text with a mix of sizes, scales and edge values."""
    tipo = rng.random()
    if tipo < 0.10:
        mag = rng.choice([0, 1, 2, 5, 10, MAX, MAX - 1, MAX // 2, MAX // 10, 10**28, 5 * 10**27,
                          2**64, 2**64 - 1, 10**19])
    elif tipo < 0.45:
        mag = rng.getrandbits(rng.randint(1, 96))
    elif tipo < 0.75:
        # Shop-like amounts: a few digits.
        mag = rng.randint(0, 10**rng.randint(1, 9))
    else:
        # Values whose digits end in 5 or 0, where rounding and exactness bite.
        mag = rng.randint(0, 10**rng.randint(1, 15)) * 10**rng.randint(0, 10)
        mag = min(mag, MAX) if rng.random() < 0.5 else min(mag * 5, MAX)
    escala = rng.choice([0, 0, 1, 2, 2, 3, 4, 6, 8, rng.randint(0, 28), 28])
    return texto(mag, rng.random() < 0.4, escala)


# ---- expected results -------------------------------------------------------

def esperado_suma(a, b):
    escala = max(escala_de(a), escala_de(b))
    r = a_texto(D(a) + D(b), escala)
    return r if r is not None else "ERR:D"


def esperado_resta(a, b):
    escala = max(escala_de(a), escala_de(b))
    r = a_texto(D(a) - D(b), escala)
    return r if r is not None else "ERR:D"


def esperado_producto(a, b):
    p = D(a) * D(b)
    escala = escala_de(a) + escala_de(b)
    if escala > ESCALA_MAX:
        n = redondear(p, ESCALA_MAX)
        return texto(abs(n), n < 0, ESCALA_MAX) if abs(n) <= MAX else "ERR:D"
    r = a_texto(p, escala)
    return r if r is not None else "ERR:D"


def esperado_ajustando(a, b):
    p = D(a) * D(b)
    escala = escala_de(a) + escala_de(b)
    for s in range(min(escala, ESCALA_MAX), -1, -1):
        n = redondear(p, s)
        if abs(n) <= MAX:
            return texto(abs(n), n < 0, s)
    return "ERR:D"


def esperado_cociente(a, b):
    if D(b) == 0:
        return "ERR:Z"
    sa, sb = escala_de(a), escala_de(b)
    minima = max(0, sa - sb)
    CTX.clear_flags()
    q = D(a) / D(b)
    exacto = not CTX.flags[decimal.Inexact]
    if exacto:
        for s in range(minima, ESCALA_MAX + 1):
            if exacto_en(q, s):
                r = a_texto(q, s)
                if r is not None:
                    return r
                break
    for s in range(ESCALA_MAX, minima - 1, -1):
        n = redondear(q, s)
        if abs(n) <= MAX:
            return texto(abs(n), n < 0, s)
    return "ERR:D"


def esperado_comparacion(a, b):
    x, y = D(a), D(b)
    return "-1" if x < y else ("0" if x == y else "1")


def esperado_plano(t):
    if not PLANO.match(t) or escala_de(t) > ESCALA_MAX:
        return "ERR"
    v = D(t)
    return a_texto(v, escala_de(t)) or "ERR"


def esperado_cientifico(t):
    m = CIENTIFICO.match(t)
    if not m:
        return "ERR"
    mantisa, exponente = m.group(1), int(m.group(2))
    escala = escala_de(mantisa) - exponente
    if escala > ESCALA_MAX:
        return "ERR"
    if D(mantisa) == 0:
        return texto(0, False, max(escala, 0))
    if exponente > 200:
        return "ERR"
    return a_texto(D(mantisa).scaleb(exponente), max(escala, 0)) or "ERR"


def esperado_f64(x):
    if x != x or x in (float("inf"), float("-inf")):
        return "ERR"
    r = repr(x)
    if r.endswith(".0"):
        r = r[:-2]  # the shortest form of a whole double has no fraction
    v = D(r)
    escala = max(0, -v.as_tuple().exponent)
    if escala > ESCALA_MAX:
        n = redondear(v, ESCALA_MAX)
        return texto(abs(n), n < 0, ESCALA_MAX)
    return a_texto(v, escala) or "ERR"


def esperado_recorte(op, a, n):
    v = D(a)
    s = escala_de(a)
    if op == "x":
        t = v.quantize(D(1).scaleb(-n), rounding=decimal.ROUND_DOWN)
        return texto(abs(int(t.scaleb(n))), t < 0, n)
    if n >= s:
        return texto(abs(int(v.scaleb(s))), v < 0, s)
    modo = decimal.ROUND_DOWN if op == "t" else decimal.ROUND_HALF_EVEN
    t = v.quantize(D(1).scaleb(-n), rounding=modo)
    return texto(abs(int(t.scaleb(n))), t < 0, n)


def texto_aleatorio(rng):
    """Random short texts around the plain and scientific forms."""
    if rng.random() < 0.5:
        t = operando(rng)
        if rng.random() < 0.5:
            t = t + "e" + str(rng.randint(-35, 35))
        return t
    alfabeto = "0123456789" * 3 + "+-..eE x"
    return "".join(rng.choice(alfabeto) for _ in range(rng.randint(0, 34)))


def main():
    if len(sys.argv) != 2:
        print("uso: decimal_diferencial.py <decimal_calculadora>", file=sys.stderr)
        return 2
    rng = random.Random(0x5EED_DEC1)
    casos = []  # (input line, expected output)
    binarias = [("+", esperado_suma), ("-", esperado_resta), ("*", esperado_producto),
                ("/", esperado_cociente), ("~", esperado_ajustando), ("c", esperado_comparacion)]
    for op, f in binarias:
        for _ in range(3000):
            a, b = operando(rng), operando(rng)
            casos.append((f"{op} {a} {b}", f(a, b)))
    for _ in range(2000):
        t = texto_aleatorio(rng)
        casos.append((f"p {t}", esperado_plano(t)))
        casos.append((f"e {t}", esperado_cientifico(t)))
    for _ in range(2000):
        a = operando(rng)
        n = rng.randint(0, 30)
        for op in "trx":
            casos.append((f"{op} {a} {n}", esperado_recorte(op, a, n)))
    for _ in range(2000):
        if rng.random() < 0.5:
            x = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        else:
            x = rng.uniform(-1, 1) * 10.0**rng.randint(-32, 30)
        bits = struct.unpack("<Q", struct.pack("<d", x))[0]
        casos.append((f"f {bits:x}", esperado_f64(x)))

    entrada = "".join(linea + "\n" for linea, _ in casos)
    proc = subprocess.run([sys.argv[1]], input=entrada, capture_output=True, text=True, check=False)
    if proc.returncode != 0:
        print(f"la calculadora termino con {proc.returncode}: {proc.stderr}", file=sys.stderr)
        return 1
    salidas = proc.stdout.split("\n")[:-1]
    if len(salidas) != len(casos):
        print(f"{len(salidas)} respuestas para {len(casos)} casos", file=sys.stderr)
        return 1
    fallos = [(linea, esperado, obtenido)
              for (linea, esperado), obtenido in zip(casos, salidas) if esperado != obtenido]
    for linea, esperado, obtenido in fallos[:25]:
        print(f"{linea!r}: esperado {esperado}, obtenido {obtenido}")
    print(f"{len(casos)} casos, {len(fallos)} diferencias")
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
