// Pele styles its SVG with CSS custom properties, which librsvg does not know. This resolves them
// statically, element by element, with the scoping rules of CSS.
//
// The engine has no JIT, so the work is arranged around what is common: a tag begins with its own
// geometry, which needs no change, and ends with paint that recurs throughout the picture.

import { decode, safeAttribute } from "../xml.js";

const NAME = String.raw`[\w:-]+`;

// An attribute that rewriting would give back as it is, and that has no bearing on the others:
// spelled as we spell them, with no entity and no reference, and neither `style` nor `rx`.
const INERT = String.raw` (?!style=|rx=)${NAME}="[^"&<>(]*(?:(?<!var)\([^"&<>(]*)*"`;

// An end tag; or a start tag as its name, its leading inert attributes, and the rest.
const TAG = new RegExp(
  String.raw`</${NAME}(?:\s[^<>]*|/)?>|<(${NAME})(?=\s|/?>)((?:${INERT})*)([^<>]*)>`,
  "g",
);
const ATTRIBUTE = new RegExp(String.raw`(${NAME})\s*=\s*(?:"([^"]*)"|'([^']*)')`, "g");

// librsvg reads a corner radius only from the attribute, and the root gets a size of ours.
const DROPPED_STYLE = ["rx"];
const DROPPED_ROOT_STYLE = ["rx", "max-width", "height"];

const REFERENCE = "var(";

/** Takes apart the reference at `start`; `end` is the index after its closing parenthesis. */
function parseReference(value, start) {
  const open = start + REFERENCE.length;
  let comma = -1;
  let depth = 1;
  for (let at = open; at < value.length; at++) {
    const character = value[at];
    if (character === "(") {
      depth++;
    } else if (character === "," && depth === 1 && comma < 0) {
      comma = at;
    } else if (character === ")" && --depth === 0) {
      const name = value.slice(open, comma < 0 ? at : comma).trim();
      const fallback = comma < 0 ? "" : value.slice(comma + 1, at).trim();
      return { name, fallback, end: at + 1 };
    }
  }
  throw new Error("Unclosed CSS variable in generated SVG");
}

/**
 * Replaces every `var(...)` in `value`. `seen` lists the names being substituted further up this
 * chain; a reference to one of them closes a cycle and gives its fallback.
 */
export function resolve(value, variables, seen = []) {
  let output = "";
  let position = 0;
  while (position < value.length) {
    const start = value.indexOf(REFERENCE, position);
    if (start < 0) return output + value.slice(position);
    const { name, fallback, end } = parseReference(value, start);
    output += value.slice(position, start);
    output +=
      Object.hasOwn(variables, name) && !seen.includes(name)
        ? resolve(variables[name], variables, [...seen, name])
        : resolve(fallback, variables, seen);
    position = end;
  }
  return output;
}

// Attributes and style declarations are both lists of { name, value }.

const named = (list, name) => list.find((entry) => entry.name === name);

function parseAttributes(text) {
  const attributes = [];
  ATTRIBUTE.lastIndex = 0; // an interrupted render leaves it anywhere
  for (let match; (match = ATTRIBUTE.exec(text));) {
    attributes.push({ name: match[1], value: decode(match[2] ?? match[3]) });
  }
  return attributes;
}

function writeAttributes(attributes) {
  let text = "";
  for (const { name, value } of attributes) text += ` ${name}="${safeAttribute(value)}"`;
  return text;
}

function parseStyle(text) {
  const customStyle = [];
  const plainStyle = [];
  for (const piece of text.split(";")) {
    const colon = piece.indexOf(":");
    if (colon < 0) continue;
    const name = piece.slice(0, colon).trim();
    const value = piece.slice(colon + 1).trim();
    (name.startsWith("--") ? customStyle : plainStyle).push({ name, value });
  }
  return { customStyle, plainStyle };
}

function writeStyle(declarations, dropped) {
  const kept = declarations.filter(({ name }) => !dropped.includes(name));
  return kept.map(({ name, value }) => `${name}:${value}`).join(";");
}

const copyOf = (variables) => Object.assign(Object.create(null), variables);

/** The custom properties in force, and what has been rewritten under them so far. */
const makeScope = (computed) => ({ computed, rewritten: new Map() });

/** An element's custom properties see each other as written, and its parent's as computed. */
function innerScope(parent, customStyle) {
  if (customStyle.length === 0) return parent;
  const variables = copyOf(parent.computed);
  for (const { name, value } of customStyle) variables[name] = value;
  const computed = copyOf(variables);
  for (const { name } of customStyle) computed[name] = resolve(variables[name], variables);
  return makeScope(computed);
}

/** The attributes in `text`, free of custom properties, and the scope of their element. */
function resolveElement(text, parent, droppedStyle) {
  const given = parseAttributes(text);
  const { customStyle, plainStyle } = parseStyle(named(given, "style")?.value ?? "");
  const scope = innerScope(parent, customStyle);
  for (const entry of plainStyle) entry.value = resolve(entry.value, scope.computed);
  const radius = named(plainStyle, "rx");
  if (radius && !named(given, "rx")) given.push(radius);

  const attributes = [];
  for (const { name, value } of given) {
    if (name === "style") {
      const style = writeStyle(plainStyle, droppedStyle);
      if (style) attributes.push({ name, value: style });
    } else {
      // Pele copies the author's names into data attributes: they are text, not CSS.
      const isText = name.startsWith("data-");
      attributes.push({ name, value: isText ? value : resolve(value, scope.computed) });
    }
  }
  return { attributes, scope };
}

function rewriteElement(text, parent) {
  let element = parent.rewritten.get(text);
  if (!element) {
    const { attributes, scope } = resolveElement(text, parent, DROPPED_STYLE);
    element = { written: writeAttributes(attributes), scope };
    parent.rewritten.set(text, element);
  }
  return element;
}

function rewriteRoot(text, parent, width, height) {
  const { attributes, scope } = resolveElement(text, parent, DROPPED_ROOT_STYLE);
  for (const attribute of attributes) {
    if (attribute.name === "width" && width > 0) attribute.value = width;
    if (attribute.name === "height" && height > 0) attribute.value = height;
  }
  // Labels were measured with all their spaces, so they must be drawn with them.
  if (!named(attributes, "xml:space")) attributes.push({ name: "xml:space", value: "preserve" });
  return { written: writeAttributes(attributes), scope };
}

function background({ computed }) {
  const fill = safeAttribute(resolve("var(--_bg)", computed));
  return `<rect class="pele-background" width="100%" height="100%" fill="${fill}"/>`;
}

/** `svg` must be well-formed, with no raw "<" or ">" in an attribute value, as Pele writes it. */
export function portableSvg(svg, theme, transparent, scaledWidth, scaledHeight) {
  const stack = [makeScope(copyOf(theme))];

  return svg.replace(TAG, (tag, name, inert, rest) => {
    if (name === undefined) {
      if (stack.length > 1) stack.pop();
      return tag;
    }
    const parent = stack[stack.length - 1];
    const isRoot = name === "svg" && stack.length === 1;
    const end = rest.endsWith("/") ? "/>" : ">";
    const { written, scope } = isRoot
      ? rewriteRoot(inert + rest, parent, scaledWidth, scaledHeight)
      : rewriteElement(rest, parent);
    if (end === ">") stack.push(scope);

    if (isRoot) return `<svg${written}${end}${transparent ? "" : background(scope)}`;
    return "<" + name + inert + written + end;
  });
}
