// Mermaid source to SVG, through Pele.

import { portableSvg } from "./portable-svg.js";
import { atLeast, devicePixels, finiteSize, scaleOption } from "./size.js";

const WIDEST = 1200;
const MIN_WIDEST = 100;

// Documents come from strangers: a request can lower these limits but not raise them, and cannot
// let a picture refer to anything outside itself.
const CAPS = { limit: 50000, outputLimit: 4000000, maxEdges: 5000 };
const FORCED = { images: false, links: false, responsive: false };

const BRIDGE_KEYS = ["measureText", "theme", "transparentBackground", "scale", "widest"];

// Pele's style bits. Bold and italic are applied by the native side.
const MONOSPACE = 4;
const SUBSCRIPT = 8;
const SUPERSCRIPT = 16;
const SCRIPT_SHRINK = 1.2;

const MAX_TEXT_WIDTHS = 10000;
// Ordinary labels never come to this; without it, a few thousand long ones would fill the heap.
const MAX_KEY_CHARACTERS = 2000000;
const textWidths = new Map();
let keyCharacters = 0;

function rememberWidth(key, width) {
  if (textWidths.size >= MAX_TEXT_WIDTHS || keyCharacters >= MAX_KEY_CHARACTERS) {
    textWidths.clear();
    keyCharacters = 0;
  }
  keyCharacters += key.length;
  textWidths.set(key, width);
}

// Nothing can interrupt Pango, and on some texts its time grows with the square of their length.
// A run far longer than any real label is therefore measured in pieces.
const PIECE = /[^]{1,4096}/gu;
const UNPAIRED_SURROGATE = /[\ud800-\udfff]/gu;

function measure(text, size, style, family) {
  // Pango takes a list of families as CSS does, but without the quotes.
  const families = family.replace(/["']/g, "");
  // Half a surrogate pair has no UTF-8, and Pango would say so on Emacs's terminal.
  const pieces = text.replace(UNPAIRED_SURROGATE, "\ufffd").match(PIECE) ?? [""];
  let width = 0;
  for (const piece of pieces) width += globalThis.__ozunMdMeasureText(piece, size, style, families);
  return width;
}

/** Measures each run in the family that Pele will draw it in. */
function nativeMeasurer({ fontFamily, fontFamilyMono }) {
  return {
    width(text, size, style) {
      const family =
        style & MONOSPACE ? (fontFamilyMono ?? "monospace") : (fontFamily ?? "sans-serif");
      const effectiveSize = style & (SUBSCRIPT | SUPERSCRIPT) ? size / SCRIPT_SHRINK : size;
      const key = JSON.stringify([family, effectiveSize, style, text]);
      let width = textWidths.get(key);
      if (width === undefined) {
        width = measure(text, effectiveSize, style, family);
        rememberWidth(key, width);
      }
      return width;
    },
  };
}

function optionsForPele(options, nativeText) {
  const peleOptions = { ...options, ...FORCED };
  for (const key of BRIDGE_KEYS) delete peleOptions[key];
  for (const [key, cap] of Object.entries(CAPS)) {
    const wanted = Number(options[key] ?? cap);
    peleOptions[key] = Number.isNaN(wanted) ? cap : Math.min(wanted, cap);
  }
  if (nativeText) peleOptions.measurer = nativeMeasurer(peleOptions);
  return peleOptions;
}

/**
 * Pele fills its table of named entities on first use, and would keep half of it if a cancel or a
 * timeout fell in the middle. This has it filled before any request can be interrupted.
 */
export function preparePele() {
  globalThis.pele.render("pie title &amp;");
}

export function renderMermaid(source, options) {
  const theme = options.theme ?? {};
  const transparent = options.transparentBackground !== false;
  const pixelScale = scaleOption(options);
  const widest = atLeast(MIN_WIDEST, options.widest, WIDEST);
  const nativeText =
    options.measureText !== false && typeof globalThis.__ozunMdMeasureText === "function";

  const result = globalThis.pele.render(source, optionsForPele(options, nativeText));

  // Pele has put these into the viewBox too, where no minimum of ours could mend them.
  const natW = Math.max(1, finiteSize(Number(result.width ?? 0)));
  const natH = Math.max(1, finiteSize(Number(result.height ?? 0)));
  const fitScale = Math.min(1, widest / natW);
  const scaledW = devicePixels(natW * fitScale, pixelScale);
  const scaledH = devicePixels(natH * fitScale, pixelScale);
  return {
    ok: true,
    svg: portableSvg(result.svg, theme, transparent, scaledW, scaledH),
    width: natW,
    height: natH,
    type: result.type ?? "mermaid",
    textMeasurement: nativeText ? "native" : "estimate",
  };
}
