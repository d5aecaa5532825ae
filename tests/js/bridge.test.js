// The bridge's own arithmetic and plumbing, with the libraries' answers fixed by the test.

import assert from "node:assert/strict";
import { test } from "node:test";

globalThis.pele = { render() {} };
await import("../../js/bridge/index.js");

const render = (kind, options) => JSON.parse(__ozunMdRender(kind, "", JSON.stringify(options)));
const rootSize = ({ svg }) => /width="(.*?)" height="(.*?)"/.exec(svg).slice(1).join(" ");

/** Renders a diagram of the given natural size; `peleOptions` is what the library received. */
function diagram(options, width = 1, height = 1) {
  let peleOptions;
  globalThis.pele = {
    render(_source, received) {
      peleOptions = received;
      return { svg: '<svg width="" height=""></svg>', width, height };
    },
  };
  return { ...render("mermaid", options), peleOptions };
}

function formula(options, viewBox, inner = "") {
  globalThis.__ozunMdMathJaxSvg = () => `<svg role="img" viewBox="${viewBox}">${inner}</svg>`;
  return render("math", options);
}

test("whatever is thrown becomes a failure with all its members", () => {
  const plain = { code: "render", message: "", type: null, line: 0, column: 0, snippet: "" };
  const full = { code: "syntax", message: "m", type: "pie", line: 2, column: 3, snippet: "s" };
  for (const [thrown, error] of [
    [{ ...full, mermaidType: "pie" }, full],
    ["text", { ...plain, message: "text" }],
    [null, { ...plain, message: "render failed" }],
  ]) {
    globalThis.pele = {
      render() {
        throw thrown;
      },
    };
    assert.equal(__ozunMdRender("Math", "", ""), JSON.stringify({ ok: false, error }));
  }
});

test("a diagram is shrunk by its width alone, then scaled", () => {
  for (const [options, width, height, root] of [
    [{}, 1500, 600, "2400 960"],
    [{}, 333.3, 120.25, "667 241"],
    [{}, 100, 5000, "200 10000"],
    [{ scale: "3", widest: 50 }, 200, 100, "300 150"],
    [{ scale: 0.5 }, 0, 10, "1 10"],
    [{ scale: "large", widest: 0 }, 24000, 1, "2400 1"],
  ]) {
    assert.equal(rootSize(diagram(options, width, height)), root);
  }
  assert.equal(diagram({}, Infinity).error.message, "Invalid image size");
});

test("only the value false paints a diagram's background", () => {
  const painted = (value) => diagram({ transparentBackground: value }).svg.includes("<rect");
  assert.deepEqual([false, "false", 0, undefined].map(painted), [true, false, false, false]);
});

test("a request can lower Pele's limits, but not raise them or lift its restrictions", () => {
  const bridge = { theme: {}, scale: 1, widest: 1, measureText: false, transparentBackground: 1 };
  const forced = { images: false, links: false, responsive: false };
  for (const [options, expected] of [
    [
      { ...bridge, images: true, responsive: true, limit: 1e9, outputLimit: null, maxEdges: "x" },
      { limit: 50000, outputLimit: 4000000, maxEdges: 5000 },
    ],
    [
      { measureText: false, limit: "120", outputLimit: -1, maxEdges: 0, padding: 3 },
      { limit: 120, outputLimit: -1, maxEdges: 0, padding: 3 },
    ],
  ]) {
    assert.deepEqual(diagram(options).peleOptions, { ...forced, ...expected });
  }
});

test("the measurer asks once for each run, until its cache is full", () => {
  const calls = [];
  globalThis.__ozunMdMeasureText = (...call) => calls.push(call);
  const { measurer } = diagram({ fontFamily: `"A B", 'C'` }).peleOptions;

  const widths = [1, 4, 8, 16, 1].map((style) => measurer.width("run", 12, style));
  assert.deepEqual(widths, [1, 2, 3, 4, 1]);
  assert.deepEqual(calls, [
    ["run", 12, 1, "A B, C"],
    ["run", 12, 4, "monospace"],
    ["run", 10, 8, "A B, C"],
    ["run", 10, 16, "A B, C"],
  ]);

  while (calls.length < 10000) measurer.width(`${calls.length}`, 12, 0);
  assert.equal(measurer.width("run", 12, 1), 1);
  measurer.width("one too many", 12, 0);
  assert.equal(measurer.width("run", 12, 1), 10002);
});

test("the measurer does not pile up long runs", () => {
  let calls = 0;
  globalThis.__ozunMdMeasureText = () => ++calls;
  const { measurer } = diagram({}).peleOptions;
  const first = measurer.width("first", 12, 0);
  for (let i = 0; i < 1000; i++) measurer.width(`${i}`.padEnd(4000), 12, 0);
  assert.notEqual(measurer.width("first", 12, 0), first);
});

test("an enormous run is measured in pieces of whole characters", () => {
  const lengths = [];
  globalThis.__ozunMdMeasureText = (text) => (lengths.push(text.length), 10);
  assert.equal(diagram({}).peleOptions.measurer.width("a" + "😀".repeat(4096), 12, 0), 20);
  assert.deepEqual(lengths, [1 + 2 * 4095, 2]);
});

test("a formula is centred in whole pixels and whole rows", () => {
  assert.deepEqual(formula({}, "0 -750 2000 1000", "<g></g>"), {
    ok: true,
    svg:
      '<svg xmlns="http://www.w3.org/2000/svg" width="86" height="44" viewBox="0 0 43 22">' +
      '<g transform="translate(4.22,2.36) scale(0.017280) translate(0.00,750.00)"><g></g></g></svg>',
    width: 43,
    height: 22,
    type: "math",
  });
  for (const [options, viewBox, root, offset] of [
    [{ pixels: 20, cell: 30, scale: 1.5 }, "0 -1200.5 3100 1650", "113 90", "4.02,12.18"],
    [{ pixels: 4, cell: 0.5, scale: 0.5 }, "0 -716 1000 1000", "17 11", "4.18,1.18"],
    [{ pixels: "20px", cell: 20.5 }, "0 0 16 16", "18 41", "4.00,9.75"],
  ]) {
    const result = formula(options, viewBox);
    assert.equal(rootSize(result), root);
    assert.ok(result.svg.includes(`"translate(${offset})`), result.svg);
  }
  assert.equal(formula({}, "0 0 NaN 16").error.message, "Invalid MathJax viewBox");
  assert.equal(formula({ cell: "Infinity" }, "0 0 16 16").error.message, "Invalid image size");
});

test("ink and font go into a formula literally", () => {
  const inner = '<text fill="currentColor" font-family="serif"/><text font-family="cursive"/>';
  const { svg } = formula({ ink: "$&", fontFamily: `"$'"` }, "0 0 16 16", inner);
  const painted = `<text fill="$&amp;" font-family="&quot;$'&quot;"/><text font-family="cursive"/>`;
  assert.ok(svg.includes(painted), svg);
});
