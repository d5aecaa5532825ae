// Writes MathJax's elements as XML that stands on its own. The lite adaptor's serialiser will not
// do: it writes HTML, leaves some attribute values unescaped, and counts on a stylesheet.

import { safeAttribute, safeContent } from "./xml.js";

// What MathJax's stylesheet gives the rules and frames of tables.
const RULE = { "stroke-width": "70", fill: "none" };
const RULE_BY_CLASS = {
  "mjx-dashed": { "stroke-dasharray": "140" },
  "mjx-dotted": { "stroke-dasharray": "0,140", "stroke-linecap": "round" },
};

function styledAttributes({ attributes }) {
  const isRule = "data-line" in attributes || "data-frame" in attributes;
  return isRule ? { ...attributes, ...RULE, ...RULE_BY_CLASS[attributes.class] } : attributes;
}

function writeElement(element, pieces) {
  pieces.push("<", element.kind);
  const attributes = styledAttributes(element);
  for (const name in attributes) pieces.push(" ", name, '="', safeAttribute(attributes[name]), '"');
  pieces.push(">");
  writeChildren(element, pieces);
  pieces.push("</", element.kind, ">");
}

function writeChildren(element, pieces) {
  for (const child of element.children) {
    if (child.kind === "#text") pieces.push(safeContent(child.value));
    else writeElement(child, pieces);
  }
}

/** The markup of the children of one of the lite adaptor's elements. */
export function innerXml(element) {
  const pieces = [];
  writeChildren(element, pieces);
  return pieces.join("");
}
