// Class names across the page's style sheets. Every sheet is global, so a rule in one feature's
// sheet reaches any element that carries the classes it names. A feature's rule is therefore tied
// to something of its own: a class, an id, or a page or sheet name ([data-v], [data-m]) that
// neither the shared sheets nor another feature's sheet names. A rule without such a tie that
// names a class another feature's sheet also names styles that feature's elements too: the class
// then belongs to both. The shared sheets (app, boot, themes, widgets) hold the classes every
// feature may use, and the rules for them that hold everywhere.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, sep } from "node:path";

export interface Sheet {
  /** Its path under src/, with "/". */
  file: string;
  css: string;
}

export interface Clash {
  /** The class, as ".name". */
  name: string;
  /** The sheet whose rule reaches the other feature's elements, and that rule's selector. */
  file: string;
  selector: string;
  /** The other features' sheets that name the class. */
  others: string[];
}

/** The feature a sheet belongs to, or null for the shared sheets. */
export function featureOf(file: string): string | null {
  const [top, feature] = file.split("/");
  return top === "features" && feature !== undefined ? feature : null;
}

/** Splits a selector list at its top-level commas. */
function splitList(list: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < list.length; i++) {
    const char = list[i];
    if (char === "(" || char === "[") depth++;
    else if (char === ")" || char === "]") depth--;
    else if (char === "," && depth === 0) {
      parts.push(list.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(list.slice(start));
  return parts.map((part) => part.trim()).filter((part) => part !== "");
}

/** Every selector of a sheet's style rules, also inside @media, @supports, @container and @layer. */
export function selectorsOf(css: string): string[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "").replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, (quoted) => quoted.replace(/[{};]/g, " "));
  const selectors: string[] = [];
  let depth = 0;
  let start = 0;
  // Inside @keyframes, @font-face and the like the blocks hold no selectors.
  let skipBelow = -1;
  for (let i = 0; i < text.length; i++) {
    const char = text[i];
    if (char === "{") {
      const prelude = text.slice(start, i).trim();
      if (skipBelow < 0) {
        if (!prelude.startsWith("@")) selectors.push(...splitList(prelude));
        else if (!/^@(media|supports|container|layer)\b/.test(prelude)) skipBelow = depth;
      }
      depth++;
      start = i + 1;
    } else if (char === "}") {
      depth--;
      if (depth === skipBelow) skipBelow = -1;
      start = i + 1;
    } else if (char === ";") {
      start = i + 1;
    }
  }
  return selectors;
}

/** The names a selector ties its rule to: classes (".x"), ids ("#x") and page or sheet names. */
export function namesIn(selector: string): string[] {
  const names: string[] = [];
  const pattern = /\[\s*(data-[mv])\s*=\s*["']?([^"'\]\s]+)["']?\s*\]|\[[^\]]*\]|([.#])(-?[_a-zA-Z][\w-]*)/g;
  for (const match of selector.matchAll(pattern)) {
    if (match[1] !== undefined) names.push(`[${match[1]}="${match[2]}"]`);
    else if (match[3] !== undefined) names.push(`${match[3]}${match[4]}`);
  }
  return names;
}

/** The classes that rules of one feature's sheet and the sheets of other features both reach. */
export function clashes(sheets: readonly Sheet[]): Clash[] {
  const parsed = sheets.map((sheet) => ({ ...sheet, feature: featureOf(sheet.file), selectors: selectorsOf(sheet.css) }));
  const shared = new Set(parsed.filter((sheet) => sheet.feature === null).flatMap((sheet) => sheet.selectors.flatMap(namesIn)));
  // Name -> the features' sheets that name it.
  const namedBy = new Map<string, Map<string, string[]>>();
  for (const sheet of parsed) {
    if (sheet.feature === null) continue;
    for (const name of new Set(sheet.selectors.flatMap(namesIn))) {
      const features = namedBy.get(name) ?? new Map<string, string[]>();
      features.set(sheet.feature, [...(features.get(sheet.feature) ?? []), sheet.file]);
      namedBy.set(name, features);
    }
  }
  const othersOf = (name: string, feature: string) =>
    [...(namedBy.get(name) ?? new Map<string, string[]>()).entries()].filter(([other]) => other !== feature).flatMap(([, files]) => files);

  const found: Clash[] = [];
  for (const sheet of parsed) {
    if (sheet.feature === null) continue;
    for (const selector of sheet.selectors) {
      const names = namesIn(selector);
      if (names.some((name) => !shared.has(name) && othersOf(name, sheet.feature as string).length === 0)) continue;
      for (const name of names) {
        const others = othersOf(name, sheet.feature);
        if (name.startsWith(".") && !shared.has(name) && others.length > 0) found.push({ name, file: sheet.file, selector, others });
      }
    }
  }
  return found;
}

/** Every style sheet under a folder (src/), by its path under it. */
export function readSheets(root: string): Sheet[] {
  const sheets: Sheet[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith(".css")) sheets.push({ file: relative(root, path).split(sep).join("/"), css: readFileSync(path, "utf8") });
    }
  };
  walk(root);
  return sheets.sort((a, b) => a.file.localeCompare(b.file));
}
