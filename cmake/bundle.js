// Usage: node bundle.js FILE
// Writes the C++ source that holds the bytes of the three scripts that the module carries.

import { buildSync } from "esbuild";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("..", import.meta.url));

/** One strict global script: a single function, run at once, that keeps its names to itself. */
function bundle(entry, settings = {}) {
  const { outputFiles } = buildSync({
    absWorkingDir: root,
    entryPoints: [entry],
    bundle: true,
    format: "iife",
    target: "es2020",
    write: false,
    // In place of MathJax's own tsconfig.json. Its classes rely on fields being plain assignments.
    tsconfigRaw: { compilerOptions: { alwaysStrict: true, useDefineForClassFields: false } },
    ...settings,
  });
  return Buffer.from(outputFiles[0].contents);
}

/** A string literal, because compilers read one far faster than a list of a million numbers. */
function definition(name, bytes) {
  const octal = (byte) => "\\" + byte.charCodeAt(0).toString(8).padStart(3, "0");
  const literal = bytes.toString("latin1").replace(/[^ -~]|["\\?]/g, octal);
  return (
    `const char ${name}[] = "${literal}";\n` +
    `const std::size_t ${name}_len = sizeof ${name} - 1;\n`
  );
}

const pele = readFileSync(join(root, "node_modules/pele/dist/pele.global.js"));
const bridge = bundle("js/bridge/index.js");
const mathjax = bundle("js/mathjax-entry.js", {
  minify: true,
  // As with MathJax itself, the modern sources run faster than the ES5 build.
  alias: { "mhchemparser/dist/mhchemParser.js": "mhchemparser/esm/mhchemParser.js" },
});

writeFileSync(
  process.argv[2],
  '#include "bundles.h"\n' +
    definition("ozun_md_pele_bundle", pele) +
    definition("ozun_md_bridge_bundle", bridge) +
    definition("ozun_md_mathjax_bundle", mathjax),
);
