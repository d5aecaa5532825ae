// Documents come from strangers, and CSS can name a file or carry a whole picture in an address.
// Both libraries pass the author's colours and styles on, and our own substitutions can put
// together what a library would have refused. So the rule is applied last, to the finished SVG.

import { decode } from "../xml.js";

// Both paths write double quotes, and escape every "<" and ">" that does not delimit a tag.
const TAG = /<[^<>]*>/g;
const ATTRIBUTE = / ([^ =]+)="([^"]*)"/g;

// These hold the author's names as text. Any other attribute may be read as CSS.
const TEXT_ATTRIBUTE = /^(?:data-.*|aria-.*|id|class|href)$/;

// The functions of CSS that take an address.
const FUNCTION = "(?:url|src|image|image-set)";
// A fragment and nothing else. Given a second "#", librsvg takes all before it for a file's name.
const FRAGMENT = String.raw`[ \t\n\r]*(?:#[^#)]*\)|"#[^#"]*"|'#[^#']*')`;
const OUTSIDE_REFERENCE = new RegExp(String.raw`(?!url\(${FRAGMENT})${FUNCTION}\(`, "i");
const AFTER_FUNCTION = new RegExp(`(?<=${FUNCTION})`, "iy");

/** False for nearly every picture, at a fraction of what any pattern would cost to run over it. */
function mayRefer(svg) {
  for (let at = svg.indexOf("("); at >= 0; at = svg.indexOf("(", at + 1)) {
    AFTER_FUNCTION.lastIndex = at;
    if (AFTER_FUNCTION.test(svg)) return true;
  }
  return svg.includes("\\");
}

function checkCss(value) {
  // Every address is inside a function. An escape can spell its name, but never its "(".
  if (!value.includes("(")) return;
  if (value.includes("\\")) {
    throw new Error("A colour or style with a parenthesis cannot hold a backslash");
  }
  if (OUTSIDE_REFERENCE.test(value)) {
    throw new Error("Colours and styles cannot refer to anything outside the picture");
  }
}

/** Throws unless the CSS in `svg` plainly refers to nothing but the picture's own elements. */
export function checkSelfContained(svg) {
  if (!mayRefer(svg)) return;
  for (const [tag] of svg.matchAll(TAG)) {
    for (const [, name, value] of tag.matchAll(ATTRIBUTE)) {
      if (!TEXT_ATTRIBUTE.test(name)) checkCss(decode(value));
    }
  }
}
