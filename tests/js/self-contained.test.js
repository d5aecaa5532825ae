import assert from "node:assert/strict";
import { test } from "node:test";

import { checkSelfContained } from "../../js/bridge/self-contained.js";

const check = (attributes, text = "") => checkSelfContained(`<g x="1" ${attributes}>${text}</g>`);

test("CSS may not name anything but a fragment", () => {
  for (const value of [
    "url(s.svg#g)",
    "uRL(data:image/svg+xml,a#g)",
    "url(s.svg",
    "url()",
    "url(#a) url(s.svg#g)",
    "url(#/../s.svg#g)",
    "url('#a)#g')",
    "url(&quot; #g&quot;)",
    "url(\u00a0#g)",
    "image-set('s.png' 1x)",
  ]) {
    assert.throws(() => check(`fill="${value}"`), /outside the picture/, value);
  }
  for (const value of ["\\75rl(s.svg#g)", "u\\rl(s.svg#g)", "ur\\6c (s.svg#g"]) {
    assert.throws(() => check(`style="fill:${value}"`), /backslash/, value);
  }
  assert.throws(() => check(`data-id="a id=" mask="url(s.svg#g)"`), /outside the picture/);
});

test("fragments pass, and so do escapes with no opening parenthesis and all that is only text", () => {
  for (const value of [
    "url(#a) red",
    "URL( #a )",
    "url(&quot;#a&quot;)",
    "url('#a')",
    "\\#ff0000",
    "url\\28 s.svg#g)",
  ]) {
    assert.doesNotThrow(() => check(`fill="${value}" transform="scale(2)"`), value);
  }
  const text = String.raw`\ url(s.svg#g)`;
  for (const name of ["data-id", "aria-labelledby", "id", "class", "href"]) {
    assert.doesNotThrow(() => check(`${name}="${text}"`, ` fill="${text}"`), name);
  }
});
