// Sets MathJax up and defines `__ozunMdMathJaxSvg`. That global is the script's only effect, and
// its last, so a load that is interrupted leaves nothing behind and can be started again.

// The TypeScript sources, since the package's ready-made js/ is ES5 whose iteration helpers are
// slow in an interpreter.
import { mathjax } from "mathjax-full/ts/mathjax.ts";
import { TeX } from "mathjax-full/ts/input/tex.ts";
import { SVG } from "mathjax-full/ts/output/svg.ts";
import { liteAdaptor } from "mathjax-full/ts/adaptors/liteAdaptor.ts";
import { RegisterHTMLHandler } from "mathjax-full/ts/handlers/html.ts";
import { AllPackages } from "mathjax-full/ts/input/tex/AllPackages.ts";

import { innerXml } from "./mathjax-markup.js";

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);

const tex = new TeX({
  packages: AllPackages.filter((name) => name !== "bussproofs"),
  // The default would draw the message, and a picture of an error is not a success.
  formatError(_input, error) {
    throw error;
  },
});

// Without a font cache each glyph stands where it is used, so the drawing can leave its root.
const svg = new SVG({ fontCache: "none" });

// One document for all formulas: macros and labels defined by one are known to the next.
const document = mathjax.document("", { InputJax: tex, OutputJax: svg });

// MathJax is made for a page that is soon closed, and would keep these for ever. Called before a
// conversion, not after it, because an interruption runs no `finally`.
function forgetEarlierFormulas() {
  // The parser for \text lists every node that it makes, and each node holds its whole formula.
  const textmacros = tex.parseOptions.packageData.get("textmacros");
  textmacros.parseOptions.clear();
  textmacros.texParser = null;
  // Text in other fonts than TeX's is measured in the document's body, where an interruption
  // leaves it, and its size is remembered.
  adaptor.body(document.document).children.length = 0;
  svg.unknownCache.clear();
}

globalThis.__ozunMdMathJaxSvg = (source, display) => {
  forgetEarlierFormulas();
  return innerXml(document.convert(source, { display: display !== false }));
};
