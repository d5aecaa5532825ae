// TeX to SVG, through MathJax: its drawing, lifted out of its root and centred in a frame that
// is a whole number of pixels wide and a whole number of text rows high.

import { safeAttribute } from "../xml.js";
import { atLeast, devicePixels, scaleOption } from "./size.js";

const UNITS_PER_EM = 1000;
const EM_PER_TEXT_SIZE = 1.08;
const ROW_PER_TEXT_SIZE = 1.35;
const padX = 4;
const padY = 1;

/** Takes MathJax's `svg` element apart into its `viewBox` and its content. */
function liftDrawing(raw) {
  const root = /^<svg\b([^>]*)>/.exec(raw);
  const end = raw.lastIndexOf("</svg>");
  if (!root || end < 0) throw new Error("MathJax did not produce an SVG element");

  // A formula with a tag spans the full line, whatever that is, and so has none.
  const attribute = /\bviewBox="([^"]+)"/.exec(root[1]);
  if (!attribute) throw new Error("MathJax SVG is missing a viewBox");
  const viewBox = attribute[1]
    .trim()
    .split(/[\s,]+/)
    .map(Number);
  if (viewBox.length !== 4 || !viewBox.every(Number.isFinite)) {
    throw new Error("Invalid MathJax viewBox");
  }

  // The entry script escapes every "<" of the author's, so this one can only begin a tag.
  const inner = raw.slice(root[0].length, end);
  if (inner.includes("<image")) throw new Error("Formulas cannot include images");
  return { viewBox, inner };
}

function readOptions(options) {
  const ink = options.ink || "#000000";
  const pixels = atLeast(8, options.pixels, 16);
  const row = atLeast(1, options.cell, Math.ceil(pixels * ROW_PER_TEXT_SIZE));
  const pixelScale = scaleOption(options);
  const fontFamily = options.fontFamily || "sans-serif";
  return { ink, pixels, row, pixelScale, fontFamily };
}

function frame([vbX, vbY, vbW, vbH], pixels, row) {
  const pxPerUnit = (pixels * EM_PER_TEXT_SIZE) / UNITS_PER_EM;
  const natW = Math.max(1, Math.max(1, vbW) * pxPerUnit);
  const natH = Math.max(1, Math.max(1, vbH) * pxPerUnit);
  const frameW = Math.ceil(natW + 2 * padX);
  const frameH = Math.max(row, Math.ceil((natH + 2 * padY) / row) * row);
  const dx = (frameW - natW) / 2;
  const dy = (frameH - natH) / 2;
  const translate = (x, y) => `translate(${x.toFixed(2)},${y.toFixed(2)})`;
  const transform = `${translate(dx, dy)} scale(${pxPerUnit.toFixed(6)}) ${translate(-vbX, -vbY)}`;
  return { frameW, frameH, transform };
}

function paint(inner, ink, fontFamily) {
  // Replacements are functions, so that a "$" in an option is only a dollar sign.
  const colour = safeAttribute(ink);
  const inked = inner.replaceAll("currentColor", () => colour);
  if (!inked.includes('font-family="serif"')) return inked; // far cheaper than the pattern
  const family = `font-family="${safeAttribute(fontFamily)}"`;
  return inked.replace(/\bfont-family="serif"/g, () => family);
}

export function renderMath(source, options) {
  if (typeof globalThis.__ozunMdMathJaxSvg !== "function") {
    throw new Error("MathJax TeX-to-SVG engine is not loaded");
  }
  const { viewBox, inner } = liftDrawing(globalThis.__ozunMdMathJaxSvg(source, true));
  const { ink, pixels, row, pixelScale, fontFamily } = readOptions(options);
  const { frameW, frameH, transform } = frame(viewBox, pixels, row);
  const scaledW = devicePixels(frameW, pixelScale);
  const scaledH = devicePixels(frameH, pixelScale);
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${scaledW}" height="${scaledH}"` +
    ` viewBox="0 0 ${frameW} ${frameH}">` +
    `<g transform="${transform}">${paint(inner, ink, fontFamily)}</g></svg>`;
  return { ok: true, svg, width: frameW, height: frameH, type: "math" };
}
