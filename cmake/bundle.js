// Usage: node bundle.js DIRECTORY
// Writes the three scripts that the module carries, and bundles.cpp, which holds their bytes.

import { buildSync } from "esbuild";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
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

const scripts = [
  {
    name: "ozun_md_pele_bundle",
    file: "pele.global.js",
    bytes: readFileSync(join(root, "node_modules/pele/dist/pele.global.js")),
  },
  {
    name: "ozun_md_bridge_bundle",
    file: "bridge.js",
    bytes: bundle("js/bridge/index.js"),
  },
  {
    name: "ozun_md_mathjax_bundle",
    file: "mathjax-tex-svg.global.js",
    bytes: bundle("js/mathjax-entry.js", {
      minify: true,
      // As with MathJax itself, the modern sources run faster than the ES5 build.
      alias: { "mhchemparser/dist/mhchemParser.js": "mhchemparser/esm/mhchemParser.js" },
    }),
  },
];

const directory = process.argv[2];
mkdirSync(directory, { recursive: true });
for (const { file, bytes } of scripts) writeFileSync(join(directory, file), bytes);
writeFileSync(
  join(directory, "bundles.cpp"),
  ['#include "bundles.h"\n', ...scripts.map(({ name, bytes }) => definition(name, bytes))].join(""),
);
