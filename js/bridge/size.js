// The arithmetic of sizes that diagrams and formulas have in common.

/** `value` as a number of at least `minimum`. Zero, and what is no number, give `fallback`. */
export function atLeast(minimum, value, fallback) {
  return Math.max(minimum, Number(value) || fallback);
}

/** Device pixels per natural pixel. */
export function scaleOption(options) {
  return atLeast(1, options.scale, 2);
}

/** A length for the root element. A natural length that is not finite ends up here too. */
export function devicePixels(length, pixelScale) {
  const pixels = Math.max(1, Math.round(length * pixelScale));
  if (!Number.isFinite(pixels)) throw new Error("Invalid image size");
  return pixels;
}
