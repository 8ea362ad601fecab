#!/usr/bin/env node
// Makes the page's two fonts from free sources and writes them into the source tree, where they are
// committed: the build itself never runs this.
//
//   node scripts/make-fonts.mjs           the text face, after a text brings a new character
//   node scripts/make-fonts.mjs --icons   the text face and the icon font, after a glyph is added
//
// - The text face: Noto Sans SC (SIL OFL 1.1), the variable cut, limited to weights 400..600 and to
//   the characters of the four text tables plus Latin and common punctuation. It keeps the source's
//   unicode-range slices, so the web view loads only the slices a page shows. Its quotes, dashes and
//   ellipsis are full-width, as CJK faces draw them; those few come from Source Sans 3 (SIL OFL 1.1),
//   whose design the Latin letters of Noto Sans SC share, so English text keeps its proportions.
// - The icon font "ZorvIcon": the Tabler Icons glyphs (MIT) named in src/widgets/glyph/glyphs.json,
//   moved to that file's code points, plus the product mark drawn here.
//
// The text face's sources are development packages of the page, pinned in package.json and put in
// node_modules by `npm ci`, so a new character needs no network. (Debian's Noto Sans CJK comes in
// static Regular and Bold only; the page draws 400, 500 and 600 from the variable cut.) The icon
// package, large and needed only for a new glyph, is fetched with `npm pack` at a fixed version.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { Font } from "fonteditor-core";
import subsetFont from "subset-font";

const TEXT_PACKAGE = "@fontsource-variable/noto-sans-sc";
const LATIN_PACKAGE = "@fontsource-variable/source-sans-3";
const PROPORTIONAL = [0x2013, 0x2014, 0x2018, 0x2019, 0x201c, 0x201d, 0x2026];
const ICON_PACKAGE = "@tabler/icons-webfont@3.49.0";

const UI = fileURLToPath(new URL("..", import.meta.url));
const TABLES = join(UI, "src/texts/tables");
const TEXT_FONTS = join(UI, "src/themes/fonts");
const TEXT_CSS = join(UI, "src/themes/fonts.css");
const GLYPHS = join(UI, "src/widgets/glyph/glyphs.json");
const ICON_FONT = join(UI, "src/widgets/glyph/zorv-icons.ttf");
const NOTICES = join(UI, "public/licenses");

/** An installed development package's folder. */
function installed(name) {
  const folder = join(UI, "node_modules", name);
  if (!existsSync(join(folder, "package.json"))) throw new Error(`${name} is not installed: run npm ci in ui/`);
  return folder;
}

/** The icon package, fetched into `folder`. */
function fetchIcons(folder) {
  execFileSync("npm", ["pack", ICON_PACKAGE, "--pack-destination", folder, "--silent"], { stdio: "inherit" });
  const archive = readdirSync(folder).find((name) => name.endsWith(".tgz"));
  execFileSync("tar", ["xzf", join(folder, archive), "-C", folder]);
  return join(folder, "package");
}

/** Every character the tables can show, plus what names, paths and numbers commonly hold. */
function textCharacters() {
  const codes = new Set();
  for (const file of readdirSync(TABLES).filter((name) => /^[a-z]{2}_[a-z]{2}\.ts$|^languages\.ts$/.test(name))) {
    for (const character of readFileSync(join(TABLES, file), "utf8")) codes.add(character.codePointAt(0));
  }
  const ranges = [
    [0x20, 0x7e], // Basic Latin
    [0xa0, 0xff], // Latin-1
    [0x2010, 0x2027], // dashes, quotes, bullets, ellipsis
    [0x2030, 0x203a],
    [0x2190, 0x2193], // arrows
    [0x3000, 0x3003], // CJK space and marks
    [0x3008, 0x3011], // CJK brackets
    [0xff01, 0xff5e], // full-width forms
  ];
  for (const [from, to] of ranges) for (let code = from; code <= to; code++) codes.add(code);
  codes.delete(0x0a);
  return codes;
}

function parseRanges(text) {
  return text.split(",").map((part) => {
    const [from, to] = part.trim().replace(/^U\+/i, "").split("-");
    return [parseInt(from, 16), parseInt(to ?? from, 16)];
  });
}

function rangeText(codes) {
  const sorted = [...codes].sort((a, b) => a - b);
  const parts = [];
  for (let i = 0; i < sorted.length; i++) {
    const from = sorted[i];
    while (sorted[i + 1] === sorted[i] + 1) i++;
    const to = sorted[i];
    parts.push(from === to ? `U+${from.toString(16)}` : `U+${from.toString(16)}-${to.toString(16)}`);
  }
  return parts.join(",");
}

const faceRule = (name, codes) =>
  `@font-face {\n  font-family: ZorvSans;\n  font-style: normal;\n  font-weight: 400 600;\n  font-display: block;\n` +
  `  src: url("./fonts/${name}") format("woff2");\n  unicode-range: ${rangeText(codes)};\n}\n`;

async function makeTextFace(source, latin) {
  const wanted = textCharacters();
  for (const code of PROPORTIONAL) wanted.delete(code);
  const css = readFileSync(join(source, "wght.css"), "utf8");
  const faces = [...css.matchAll(/url\(\.\/files\/([\w.-]+\.woff2)\)[^;]*;\s*unicode-range:\s*([^;]+);/g)];
  rmSync(TEXT_FONTS, { recursive: true, force: true });
  mkdirSync(TEXT_FONTS, { recursive: true });
  const rules = [];
  let bytes = 0;
  for (const [, file, range] of faces) {
    const ranges = parseRanges(range);
    const codes = [...wanted].filter((code) => ranges.some(([from, to]) => code >= from && code <= to));
    if (codes.length === 0) continue;
    const slice = /-(\w+)-wght-normal\.woff2$/.exec(file)?.[1] ?? String(rules.length);
    const font = await subsetFont(readFileSync(join(source, "files", file)), String.fromCodePoint(...codes), {
      targetFormat: "woff2",
      variationAxes: { wght: { min: 400, max: 600 } },
    });
    const name = `zorv-sans-${slice}.woff2`;
    writeFileSync(join(TEXT_FONTS, name), font);
    bytes += font.length;
    rules.push(faceRule(name, codes));
  }
  const punctuation = await subsetFont(
    readFileSync(join(latin, "files", "source-sans-3-latin-wght-normal.woff2")),
    String.fromCodePoint(...PROPORTIONAL),
    { targetFormat: "woff2", variationAxes: { wght: { min: 400, max: 600 } } },
  );
  writeFileSync(join(TEXT_FONTS, "zorv-sans-punctuation.woff2"), punctuation);
  bytes += punctuation.length;
  rules.push(faceRule("zorv-sans-punctuation.woff2", PROPORTIONAL));
  writeFileSync(
    TEXT_CSS,
    "/* Generated by scripts/make-fonts.mjs: the text face, Noto Sans SC with proportional punctuation\n" +
      "   from Source Sans 3 (both SIL Open Font License 1.1, public/licenses/), weights 400 to 600,\n" +
      "   limited to the page's characters. */\n\n" +
      rules.join("\n"),
  );
  writeFileSync(join(NOTICES, "noto-sans-sc.txt"), readFileSync(join(source, "LICENSE")));
  writeFileSync(join(NOTICES, "source-sans-3.txt"), readFileSync(join(latin, "LICENSE")));
  console.log(`text face: ${rules.length} slices, ${wanted.size} characters, ${bytes} bytes`);
}

// The icon box of the source font: 24 SVG units across 1000 font units, top at 900.
const toFont = ([x, y]) => ({ x: Math.round((x * 1000) / 24), y: Math.round(900 - (y * 1000) / 24) });

function signedArea(points) {
  let area = 0;
  for (let i = 0; i < points.length; i++) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    area += a.x * b.y - b.x * a.y;
  }
  return area / 2;
}

/** A contour turned so that TrueType fills it (clockwise) or cuts it out (counter-clockwise). */
function oriented(points, clockwise) {
  const isClockwise = signedArea(points.filter((point) => point.onCurve)) < 0;
  return isClockwise === clockwise ? points : [...points].reverse();
}

/** The product mark: a round disc with a Z cut out of it. */
function markGlyph(codePoint) {
  const circle = [];
  const segments = 8;
  const [cx, cy, r] = [12, 12, 11];
  for (let i = 0; i < segments; i++) {
    const angle = (i / segments) * 2 * Math.PI;
    const middle = angle + Math.PI / segments;
    const reach = r / Math.cos(Math.PI / segments);
    circle.push({ ...toFont([cx + r * Math.cos(angle), cy + r * Math.sin(angle)]), onCurve: true });
    circle.push({ ...toFont([cx + reach * Math.cos(middle), cy + reach * Math.sin(middle)]), onCurve: false });
  }
  const zed = [
    [7, 6.5], [17, 6.5], [17, 8.8], [10.4, 15.2], [17, 15.2],
    [17, 17.5], [7, 17.5], [7, 15.2], [13.6, 8.8], [7, 8.8],
  ].map((point) => ({ ...toFont(point), onCurve: true }));
  const contours = [oriented(circle, true), oriented(zed, false)];
  const all = contours.flat();
  const xs = all.map((point) => point.x);
  const ys = all.map((point) => point.y);
  return {
    contours,
    xMin: Math.min(...xs),
    yMin: Math.min(...ys),
    xMax: Math.max(...xs),
    yMax: Math.max(...ys),
    advanceWidth: 1000,
    leftSideBearing: Math.min(...xs),
    name: "zorv",
    unicode: [codePoint],
  };
}

function cssCodePoints(cssText) {
  const codes = new Map();
  for (const [, name, hex] of cssText.matchAll(/\.ti-([\w-]+):before\s*{\s*content:\s*"\\([0-9a-f]+)"/g)) codes.set(name, parseInt(hex, 16));
  return codes;
}

function makeIconFont(source) {
  const glyphs = JSON.parse(readFileSync(GLYPHS, "utf8"));
  const outlineCodes = cssCodePoints(readFileSync(join(source, "dist/tabler-icons.css"), "utf8"));
  const filledCodes = cssCodePoints(readFileSync(join(source, "dist/tabler-icons-filled.css"), "utf8"));
  const wanted = { outline: new Map(), filled: new Map() };
  for (const [name, { codePoint, source: from }] of Object.entries(glyphs)) {
    if (from === "@own") continue;
    const [icon, style = "outline"] = from.split("@");
    const code = (style === "filled" ? filledCodes : outlineCodes).get(icon);
    if (code === undefined) throw new Error(`${name}: no Tabler icon ${from}`);
    wanted[style].set(code, { name, codePoint });
  }
  const read = (file, codes) =>
    Font.create(readFileSync(join(source, "dist/fonts", file)), { type: "ttf", subset: [...codes.keys()], hinting: false }).get();
  const font = read("tabler-icons.ttf", wanted.outline);
  const filled = read("tabler-icons-filled.ttf", wanted.filled);
  const renamed = (glyph, codes) => {
    const target = codes.get(glyph.unicode?.[0]);
    return target ? { ...glyph, name: target.name, unicode: [target.codePoint] } : null;
  };
  const [notdef, ...outline] = font.glyf;
  font.glyf = [
    notdef,
    ...outline.map((glyph) => renamed(glyph, wanted.outline)),
    ...filled.glyf.slice(1).map((glyph) => renamed(glyph, wanted.filled)),
    markGlyph(glyphs.zorv.codePoint),
  ].filter(Boolean);
  const missing = Object.keys(glyphs).filter((name) => !font.glyf.some((glyph) => glyph.name === name));
  if (missing.length > 0) throw new Error(`glyphs missing from the icon font: ${missing.join(", ")}`);
  Object.assign(font.name, {
    fontFamily: "ZorvIcon",
    fontSubFamily: "Regular",
    uniqueSubFamily: "ZorvIcon",
    fullName: "ZorvIcon",
    postScriptName: "ZorvIcon",
    version: "Version 1.0",
    description: "Icons from Tabler Icons (MIT) and the Zorv mark",
    urlOfFontVendor: "",
  });
  const bytes = Buffer.from(new Font(font).write({ type: "ttf", toBuffer: true, hinting: false }));
  writeFileSync(ICON_FONT, bytes);
  writeFileSync(join(NOTICES, "tabler-icons.txt"), readFileSync(join(source, "LICENSE")));
  console.log(`icon font: ${font.glyf.length - 1} glyphs, ${bytes.length} bytes`);
}

mkdirSync(NOTICES, { recursive: true });
await makeTextFace(installed(TEXT_PACKAGE), installed(LATIN_PACKAGE));
if (process.argv.includes("--icons")) {
  const work = mkdtempSync(join(tmpdir(), "zorv-fonts-"));
  try {
    makeIconFont(fetchIcons(work));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}
