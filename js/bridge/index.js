// The render entry: all that the worker knows of the scripts. Nobody runs the engine's job queue,
// so everything behind it must be synchronous.

import { preparePele, renderMermaid } from "./diagram.js";
import { renderMath } from "./math.js";
import { checkSelfContained } from "./self-contained.js";

/** Pele's errors carry every one of these members, MathJax's only a message. */
function describe(error) {
  return {
    code: String(error?.code || "render"),
    message: String(error?.message || error || "render failed"),
    type: error?.type || null,
    line: error?.line || 0,
    column: error?.column || 0,
    snippet: error?.snippet || "",
  };
}

preparePele();

/** Takes a request's three texts and returns its result as JSON text. */
globalThis.__ozunMdRender = (kind, source, optionsJson) => {
  try {
    const options = optionsJson ? JSON.parse(optionsJson) : {};
    const render = kind === "math" ? renderMath : renderMermaid;
    const result = render(source, options);
    checkSelfContained(result.svg);
    return JSON.stringify(result);
  } catch (error) {
    return JSON.stringify({ ok: false, error: describe(error) });
  }
};
