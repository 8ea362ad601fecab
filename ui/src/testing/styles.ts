// Names across the page's style sheets. Every sheet is global, so a rule in one feature's sheet
// reaches any element that carries what it names. A feature's rule therefore names only what is its
// own or shared, wherever the name stands (also inside :is(), :where(), :not() and :has(), and in
// an attribute selector such as [class~=…], [id=…] or a page's [data-v=…]), and it is held to the
// feature's own elements by a class, id, page or sheet name that is the feature's alone. An
// element, :root or an attribute like [hidden] belongs to everybody: a rule for them alone, and a
// custom property given to the whole page (:root, @property), goes into the shared sheets (app,
// boot, themes, widgets). Whose a name is, is read from the code: see ownersOf below. The sheets
// are read as the browser reads them (lightningcss), a component's <style> element like a sheet.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { transform, type Rule, type Selector, type SelectorComponent } from "lightningcss";
import ts from "typescript";

export interface Sheet {
  /** Its path under src/, with "/": a style sheet, or a component with <style> elements. */
  file: string;
  /** Its text, or null for a <style> element whose text is not written out. */
  css: string | null;
}

export interface Source {
  /** Its path under src/, with "/". */
  file: string;
  text: string;
}

export interface Reach {
  /** The sheet whose rule reaches too far (or the component with the <style> element). */
  file: string;
  /** The rule's selector as written, "@property --name", or "<style>" for an element whose text is not written out. */
  selector: string;
  /** Another feature's name it reaches (".crash-lead", '[data-v="logs"]'), or null when it names nothing of its own. */
  name: string | null;
  /** The features the name belongs to. */
  owners: string[];
}

/** A reach as the check tells it. */
export function told(reach: Reach): string {
  if (reach.selector === "<style>") return `${reach.file} has a <style> element whose text is not written out`;
  if (reach.name === null) return `${reach.file} ("${reach.selector}") names nothing of its own`;
  return `${reach.file} ("${reach.selector}") names ${reach.name} of ${reach.owners.join(", ")}`;
}

/** The feature a file belongs to, or null for the shared code. */
export function featureOf(file: string): string | null {
  const [top, feature] = file.split("/");
  return top === "features" && feature !== undefined ? feature : null;
}

type Kind = "class" | "id" | "page" | "sheet";

/** A name a selector ties its rule to: written out, or a pattern of the names it matches. */
interface Name {
  kind: Kind;
  /** As the refusal shows it. */
  shown: string;
  /** The word code writes for it: the class, the id, the page's or sheet's name. */
  word: string;
  /** For [class^=…] and the like: the words it matches. */
  matches?: (word: string) => boolean;
}

const WORD_ATTRIBUTES: Record<string, [Kind, (word: string) => string]> = {
  class: ["class", (word) => `.${word}`],
  id: ["id", (word) => `#${word}`],
  "data-v": ["page", (word) => `[data-v="${word}"]`],
  "data-m": ["sheet", (word) => `[data-m="${word}"]`],
};

/** The name an attribute selector ties its rule to, if it names a class, an id, a page or a sheet. */
function attributeName(component: Extract<SelectorComponent, { type: "attribute" }>): Name[] {
  // An element's attribute names are read regardless of case.
  const attribute = component.name.toLowerCase();
  const [kind, shown] = WORD_ATTRIBUTES[attribute] ?? [];
  const operation = component.operation;
  if (kind === undefined || shown === undefined || operation == null) return [];
  const { operator, value } = operation;
  const anyCase = operation.caseSensitivity === "ascii-case-insensitive";
  const words = attribute === "class" && operator === "equal" ? value.split(/\s+/).filter(Boolean) : [value];
  if (!anyCase && (operator === "equal" || (operator === "includes" && attribute === "class"))) {
    return words.map((word) => ({ kind, shown: shown(word), word }));
  }
  const same = (a: string, b: string) => (anyCase ? a.toLowerCase() === b.toLowerCase() : a === b);
  const test: Record<string, (word: string) => boolean> = {
    equal: (word) => same(word, value),
    includes: (word) => same(word, value),
    "dash-match": (word) => same(word, value) || same(word.slice(0, value.length + 1), `${value}-`),
    prefix: (word) => same(word.slice(0, value.length), value),
    suffix: (word) => word.length >= value.length && same(word.slice(word.length - value.length), value),
    substring: (word) => (anyCase ? word.toLowerCase().includes(value.toLowerCase()) : word.includes(value)),
  };
  const sign = { equal: "=", includes: "~=", "dash-match": "|=", prefix: "^=", suffix: "$=", substring: "*=" }[operator];
  return [{ kind, shown: `[${attribute}${sign}"${value}"${anyCase ? " i" : ""}]`, word: value, matches: test[operator] }];
}

/** Every name in a selector, wherever it stands. */
function namesIn(selector: unknown): Name[] {
  const names: Name[] = [];
  const walk = (value: unknown) => {
    if (Array.isArray(value)) value.forEach(walk);
    else if (typeof value === "object" && value !== null) {
      const component = value as SelectorComponent;
      if (component.type === "class") names.push({ kind: "class", shown: `.${component.name}`, word: component.name });
      else if (component.type === "id") names.push({ kind: "id", shown: `#${component.name}`, word: component.name });
      else if (component.type === "attribute") names.push(...attributeName(component));
      else Object.values(value).forEach(walk);
    }
  };
  walk(selector);
  return names;
}

/**
 * Whether a selector holds only elements the given names are on: one of them stands in one of its
 * own compounds, or in each choice of an :is() or :where() there. What :not() and :has() name
 * does not hold it, and `&` holds when the rule it is nested in does.
 */
function isTied(selector: Selector, ties: (name: Name) => boolean, parentTied: boolean): boolean {
  return selector.some((component) => {
    if (component.type === "nesting") return parentTied;
    if (component.type === "class" || component.type === "id" || component.type === "attribute") return namesIn(component).some(ties);
    if (component.type === "pseudo-class" && (component.kind === "is" || component.kind === "where" || component.kind === "any")) {
      return component.selectors.length > 0 && component.selectors.every((choice) => isTied(choice, ties, parentTied));
    }
    return false;
  });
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
  return parts.map((part) => part.replace(/\s+/g, " ").trim());
}

type Tied = (ties: (name: Name) => boolean) => boolean;

interface ReadRule {
  /** Each selector as written, with its parsed form. */
  selectors: { text: string; parsed: Selector }[];
  /** Whether the rule it is nested in holds `&` to the feature, given the names that tie. */
  parentTied: Tied;
  /** Whether the @scope it is in holds every element it reaches to the feature. */
  scopeTied: Tied;
  /** Names its enclosing @scope's limits hold, to be checked as well. */
  scopeNames: Name[];
}

/** The style rules of a sheet (also nested, and in @media, @supports, @layer, @scope …) and its @property rules. */
function rulesOf(css: string, file: string): { rules: ReadRule[]; properties: string[] } {
  const lines = css.split("\n");
  const textAt = (line: number, column: number) => {
    const offset = lines.slice(0, line).reduce((sum, text) => sum + text.length + 1, 0) + column - 1;
    return css.slice(offset, css.indexOf("{", offset));
  };
  const rules: ReadRule[] = [];
  const properties: string[] = [];
  const walk = (list: readonly Rule[], parentTied: Tied, scopeTied: Tied, scopeNames: Name[]) => {
    for (const rule of list) {
      if (rule.type === "style") {
        const written = splitList(textAt(rule.value.loc.line, rule.value.loc.column));
        const selectors = rule.value.selectors.map((parsed, index) => ({
          text: written.length === rule.value.selectors.length ? (written[index] ?? "") : written.join(", "),
          parsed,
        }));
        rules.push({ selectors, parentTied, scopeTied, scopeNames });
        const tied: Tied = (ties) => selectors.every(({ parsed }) => isTied(parsed, ties, parentTied(ties)) || scopeTied(ties));
        walk(rule.value.rules ?? [], tied, scopeTied, scopeNames);
      } else if (rule.type === "scope") {
        // Without a start the scope is the whole page (in a sheet) or the <style> element's parent.
        const start = rule.value.scopeStart;
        const tied: Tied = (ties) => scopeTied(ties) || (start != null && start.every((selector) => isTied(selector, ties, parentTied(ties))));
        walk(rule.value.rules, parentTied, tied, [...scopeNames, ...namesIn(start ?? []), ...namesIn(rule.value.scopeEnd ?? [])]);
      } else if (rule.type === "property") {
        properties.push(rule.value.name);
      } else if ("value" in rule && typeof rule.value === "object" && rule.value !== null && "rules" in rule.value && Array.isArray(rule.value.rules)) {
        walk(rule.value.rules as Rule[], parentTied, scopeTied, scopeNames);
      }
    }
  };
  transform({
    filename: file,
    code: Buffer.from(css),
    visitor: {
      StyleSheet(sheet) {
        walk(sheet.rules, () => false, () => false, []);
      },
    },
  });
  return { rules, properties };
}

interface Marks {
  /** The names it gives its elements: written in a className or id (also inside the expression that makes it), or a View's or Sheet's name. */
  given: Map<Kind, Set<string>>;
  /** Every whole word in its strings, where a name may be put together before it is given. */
  words: Set<string>;
}

const VIEWS: Record<string, Kind> = { View: "page", Sheet: "sheet" };

/** The names a module gives its elements, and the words it writes. */
function marksOf(source: Source): Marks {
  const given = new Map<Kind, Set<string>>((["class", "id", "page", "sheet"] as const).map((kind) => [kind, new Set<string>()]));
  const words = new Set<string>();
  /** The whole words of a string or of a template's pieces: a word touching a value is only part of a name. */
  const wholeWords = (texts: string[]) =>
    texts.flatMap((text, index) => text.split(/\s+/).slice(index === 0 ? 0 : 1, index === texts.length - 1 ? undefined : -1)).filter((word) => word !== "");
  const stringsIn = (node: ts.Node): string[] => {
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return wholeWords([node.text]);
    if (ts.isTemplateExpression(node)) return [...wholeWords([node.head.text, ...node.templateSpans.map((span) => span.literal.text)]), ...node.templateSpans.flatMap((span) => stringsIn(span.expression))];
    const found: string[] = [];
    ts.forEachChild(node, (child) => void found.push(...stringsIn(child)));
    return found;
  };
  const visit = (node: ts.Node) => {
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) || ts.isTemplateExpression(node)) stringsIn(node).forEach((word) => words.add(word));
    if (ts.isJsxAttribute(node) && node.initializer !== undefined) {
      const name = node.name.getText();
      const element = node.parent.parent;
      const view = ts.isJsxOpeningElement(element) || ts.isJsxSelfClosingElement(element) ? VIEWS[element.tagName.getText()] : undefined;
      const kind: Kind | undefined = name === "className" ? "class" : name === "id" ? "id" : name === "name" ? view : undefined;
      if (kind !== undefined) stringsIn(node.initializer).forEach((word) => given.get(kind)?.add(word));
    }
    ts.forEachChild(node, visit);
  };
  visit(ts.createSourceFile(source.file, source.text, ts.ScriptTarget.Latest, true, source.file.endsWith("x") ? ts.ScriptKind.TSX : ts.ScriptKind.TS));
  return { given, words };
}

/** The rules of features' sheets that reach beyond the feature, by the sheet they are in. */
export function reaches(sheets: readonly Sheet[], sources: readonly Source[]): Reach[] {
  const read = sheets.map((sheet) => ({ ...sheet, feature: featureOf(sheet.file), ...(sheet.css === null ? { rules: [], properties: [] } : rulesOf(sheet.css, sheet.file)) }));

  // Who gives a name to elements, and who writes it at all: the features, and "" for the shared code.
  const giving = new Map<string, Set<string>>();
  const writing = new Map<string, Set<string>>();
  for (const source of sources) {
    const key = featureOf(source.file) ?? "";
    const marks = marksOf(source);
    for (const [kind, words] of marks.given) for (const word of words) giving.set(`${kind} ${word}`, (giving.get(`${kind} ${word}`) ?? new Set<string>()).add(key));
    writing.set(key, new Set([...(writing.get(key) ?? []), ...marks.words]));
  }
  const naming = new Map<string, Set<string>>();
  for (const sheet of read) {
    for (const rule of sheet.rules) {
      for (const { parsed } of rule.selectors) {
        for (const name of namesIn(parsed)) {
          if (name.matches !== undefined) continue;
          const key = `${name.kind} ${name.word}`;
          naming.set(key, (naming.get(key) ?? new Set<string>()).add(sheet.feature ?? ""));
        }
      }
    }
  }
  /**
   * Whose a name is. A feature's when its components give it to their elements (className, id, a
   * View's or Sheet's name), or when its sheets name it and its code writes it (a class put
   * together before it is given); when no code does, as for a name that comes from data, the
   * features' whose sheets name it. Any feature may name a shared one: the shared code gives it or
   * a shared sheet names it. A name holds a rule to a feature when its elements are that feature's
   * alone.
   */
  const ownersOf = (kind: Kind, word: string) => {
    const named = naming.get(`${kind} ${word}`) ?? new Set<string>();
    const given = giving.get(`${kind} ${word}`) ?? new Set<string>();
    const claimed = new Set([...given, ...[...named].filter((key) => writing.get(key)?.has(word))]);
    const owners = [...(claimed.size > 0 ? claimed : named)].filter((key) => key !== "").sort();
    const sharedElements = given.size > 0 ? given.has("") : claimed.has("") || named.has("");
    return { shared: named.has("") || given.has(""), sharedElements, owners };
  };
  // Every name given or named: what a pattern like [class^=…] can match.
  const known = [...new Set([...giving.keys(), ...naming.keys()])].map((key) => key.split(" ") as [Kind, string]);

  const found: Reach[] = [];
  for (const sheet of read) {
    const feature = sheet.feature;
    if (feature === null) continue;
    if (sheet.css === null) {
      found.push({ file: sheet.file, selector: "<style>", name: null, owners: [] });
      continue;
    }
    const foreign = (name: Name): Reach["owners"] | null => {
      const words = name.matches === undefined ? [name.word] : known.filter(([kind, word]) => kind === name.kind && name.matches?.(word)).map(([, word]) => word);
      for (const word of words) {
        const { shared, owners } = ownersOf(name.kind, word);
        if (!shared && owners.length > 0 && !owners.includes(feature)) return owners;
      }
      return null;
    };
    const ties = (name: Name) => {
      if (name.matches !== undefined) return false;
      const { sharedElements, owners } = ownersOf(name.kind, name.word);
      return !sharedElements && owners.length === 1 && owners[0] === feature;
    };
    for (const rule of sheet.rules) {
      for (const { text, parsed } of rule.selectors) {
        const before = found.length;
        for (const name of [...namesIn(parsed), ...rule.scopeNames]) {
          const owners = foreign(name);
          if (owners !== null) found.push({ file: sheet.file, selector: text, name: name.shown, owners });
        }
        if (found.length === before && !isTied(parsed, ties, rule.parentTied(ties)) && !rule.scopeTied(ties)) found.push({ file: sheet.file, selector: text, name: null, owners: [] });
      }
    }
    for (const property of sheet.properties) found.push({ file: sheet.file, selector: `@property ${property}`, name: null, owners: [] });
  }
  return found;
}

const isTest = (file: string) => /\.test\.tsx?$|\.fixture\./.test(file);

/** The <style> elements of a component, each as a sheet. */
export function styleElements(source: Source): Sheet[] {
  const found: Sheet[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isJsxElement(node) && node.openingElement.tagName.getText() === "style") {
      const texts = node.children.map((child) => {
        if (ts.isJsxText(child)) return child.containsOnlyTriviaWhiteSpaces ? "" : child.text;
        if (ts.isJsxExpression(child) && child.expression !== undefined && (ts.isStringLiteral(child.expression) || ts.isNoSubstitutionTemplateLiteral(child.expression))) return child.expression.text;
        return null;
      });
      const written = node.openingElement.attributes.properties.every((attribute) => !ts.isJsxAttribute(attribute) || attribute.name.getText() !== "dangerouslySetInnerHTML");
      found.push({ file: source.file, css: written && !texts.includes(null) ? texts.join("") : null });
    } else if (ts.isJsxSelfClosingElement(node) && node.tagName.getText() === "style") {
      // Its text can only come from dangerouslySetInnerHTML.
      found.push({ file: source.file, css: node.attributes.properties.length === 0 ? "" : null });
    }
    ts.forEachChild(node, visit);
  };
  visit(ts.createSourceFile(source.file, source.text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX));
  return found;
}

/** Every style sheet and <style> element under a folder (src/), and the code that writes names, by paths under it. */
export function readPage(root: string): { sheets: Sheet[]; sources: Source[] } {
  const sheets: Sheet[] = [];
  const sources: Source[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      const file = relative(root, path).split(sep).join("/");
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith(".css")) sheets.push({ file, css: readFileSync(path, "utf8") });
      else if (/\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts") && !isTest(file) && /^(app|boot|features|state|themes|widgets)\//.test(file)) {
        const source = { file, text: readFileSync(path, "utf8") };
        sources.push(source);
        if (entry.name.endsWith(".tsx")) sheets.push(...styleElements(source));
      }
    }
  };
  walk(root);
  return { sheets: sheets.sort((a, b) => a.file.localeCompare(b.file)), sources };
}
