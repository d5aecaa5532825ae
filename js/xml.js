// Text into and out of XML, for the bridge and for the MathJax entry script.

const ENTITIES = { "&": "&amp;", '"': "&quot;", "<": "&lt;", ">": "&gt;" };
const CHARACTERS = { amp: "&", quot: '"', apos: "'", lt: "<", gt: ">" };

const UNESCAPED = /^[^&"<>]*$/;

// What XML 1.0 has no way to write. Under the u flag a surrogate matches only when unpaired.
const FORBIDDEN = /[\0-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]/gu;
const REPLACEMENT = "\ufffd";

// Printable ASCII without markup: nearly every value, and quicker to recognise than to mend.
const HARMLESS = /^[ !#-%'-;=?-~]*$/;

/** Replaces the five predefined entities, and no other reference. */
export function decode(value) {
  if (!value.includes("&")) return value;
  return value.replace(/&(amp|quot|apos|lt|gt);/g, (_, name) => CHARACTERS[name]);
}

/** Any value as the text between an attribute's double quotes. */
function escape(value) {
  const text = String(value);
  if (UNESCAPED.test(text)) return text; // the usual case, and several times quicker to find out
  return text.replace(/[&"<>]/g, (character) => ENTITIES[character]);
}

/** As `escape`, for a value that may hold characters that XML forbids. */
export function safeAttribute(value) {
  const text = String(value);
  return HARMLESS.test(text) ? text : escape(text).replace(FORBIDDEN, REPLACEMENT);
}

/** Likewise for the text between two tags, where quotes need no escaping. */
export function safeContent(text) {
  return text.replace(/[&<>]/g, (character) => ENTITIES[character]).replace(FORBIDDEN, REPLACEMENT);
}
