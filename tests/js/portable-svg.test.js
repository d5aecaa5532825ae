import assert from "node:assert/strict";
import { test } from "node:test";

import { portableSvg, resolve } from "../../js/bridge/portable-svg.js";

test("references resolve as in CSS, and cycles give their fallback", () => {
  const border = "1px solid var(--_b, var(--border, #888))";
  const cycle = { "--a": "var(--b, red)", "--b": "var(--a, blue)" };
  for (const [value, variables, expected] of [
    [border, {}, "1px solid #888"],
    [border, { "--border": "#333" }, "1px solid #333"],
    [border, { "--_b": "var(--border)", "--border": "#333" }, "1px solid #333"],
    ["calc(var( --w ) * var(--w))", { "--w": "3" }, "calc(3 * 3)"],
    ["var(--x, rgb(1, 2, 3), b)", {}, "rgb(1, 2, 3), b"],
    ["var(--x, red)", { "--x": "" }, ""],
    ["var(--x, red)", { "--x": 5 }, ""],
    ["var(--a) var(--b)", cycle, "blue red"],
    ["var(--a)", { "--a": "var(--a)" }, ""],
    ["somevar(toString)y VAR(--a)", { "--a": "1" }, "somey VAR(--a)"],
  ]) {
    assert.equal(resolve(value, variables), expected, value);
  }
  assert.throws(() => resolve("var(--a, (b)", {}), /Unclosed CSS variable in generated SVG/);
});

test("the root gets its size, its spaces and its background", () => {
  const root =
    '<svg viewBox="0 0 120 40" width="120" height="40" style="max-width:100%;height:auto;' +
    '--_bg:var(--pele-bg,#fff);--_fg:var(--pele-fg,#111);color:var(--_fg)" fill="var(--_fg)">';
  const icon = '<svg width="9" style="height:1px"></svg></svg>';
  assert.equal(
    portableSvg(root + icon, { "--pele-bg": "#222" }, false, 240, 80),
    '<svg viewBox="0 0 120 40" width="240" height="80" style="color:#111" fill="#111"' +
      ' xml:space="preserve"><rect class="pele-background" width="100%" height="100%"' +
      ` fill="#222"/>${icon}`,
  );
  const modest = '<svg xml:space="default" width="5"></svg>';
  assert.equal(portableSvg(modest, {}, true, 0, 80), modest);
});

test("elements are rewritten in the scope that they stand in", () => {
  const theme = { "--r": "4px", "--font": '"A&B"' };
  for (const [given, expected] of [
    ['<a x="1" style="rx:var(--r); fill : red;"/>', '<a x="1" style="fill:red" rx="4px"/>'],
    ['<a rx="1" x="1" style="rx:var(--r)"/>', '<a rx="1" x="1"/>'],
    ['<a t="f(1) g(var(--r))" y="2"/>', '<a t="f(1) g(4px)" y="2"/>'],
    ['<a font="var(--font)">var(</a >', '<a font="&quot;A&amp;B&quot;">var(</a >'],
    ['<a data-id="var(&apos;&lt;"/>', '<a data-id="var(\'&lt;"/>'],
    ['<a x="&amp;lt;&#38;"/>', '<a x="&amp;lt;&amp;#38;"/>'],
    ["<a\n x = '\"' y=2 z />", '<a x="&quot;"/>'],
    [
      '<a x="var(--r)"/><g style="--r:0"><g><a x="var(--r)"/></g></g><a x="var(--r)"/>',
      '<a x="4px"/><g><g><a x="0"/></g></g><a x="4px"/>',
    ],
    [
      '<g style="--b:var(--a);--a:var(--r)"><a style="--r:0;--a:0" x="var(--b)"/></g>',
      '<g><a x="4px"/></g>',
    ],
  ]) {
    const svg = portableSvg(`<svg>${given}</svg>`, theme, true, 1, 1);
    assert.equal(svg, `<svg xml:space="preserve">${expected}</svg>`);
  }
});
