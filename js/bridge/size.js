// The arithmetic of sizes that diagrams and formulas have in common.

/** `value` as a number of at least `minimum`. Zero, and what is no number, give `fallback`. */
export function atLeast(minimum, value, fallback) {
  return Math.max(minimum, Number(value) || fallback);
}

/** Device pixels per natural pixel. */
export function scaleOption(options) {
  return atLeast(1, options.scale, 2);
}

export function finiteSize(length) {
  if (!Number.isFinite(length)) throw new Error("Invalid image size");
  return length;
}

/** A length for the root element. */
export function devicePixels(length, pixelScale) {
  return finiteSize(Math.max(1, Math.round(length * pixelScale)));
}
