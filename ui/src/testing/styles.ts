// Names across the page's style sheets. Every sheet is global, so a rule in one feature's sheet
// reaches any element that carries what it names. A feature's rule therefore names only what is its
// own or shared, wherever the name stands (also inside :is(), :where(), :not() and :has(), and in
// an attribute selector such as [class~=…], [id=…] or a page's [data-v=…]), and it is held to the
// feature's own elements by a class, id, page or sheet name that is the feature's alone. An
// element, :root or an attribute like [hidden] belongs to everybody: a rule for them alone, and a
// custom property given to the whole page (:root, @property), goes into the shared sheets (app,
// boot, themes, widgets). Whose a name is, is read from the code: see ownersOf below. The sheets
// (every file the bundler takes as CSS) are read as the browser reads them (lightningcss), a
// component's <style> element like a sheet; a sheet in a preprocessor's language is refused, as are
// styles a feature's code makes (codeStyles below), whose rules no check can read.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { transform, type Rule, type Selector, type SelectorComponent } from "lightningcss";
import ts from "typescript";
import { EXTENSIONS, PREPROCESSED_EXTENSIONS, SHEET_EXTENSIONS } from "./buildImports";
import { symbolOf, typedProgram } from "./program";

export interface Sheet {
  /** Its path under src/, with "/": a style sheet, or a component with <style> elements. */
  file: string;
  /** Its text, or null for a <style> element whose text is not written out, or a sheet in a preprocessor's language. */
  css: string | null;
}

export interface Source {
  /** Its path under src/, with "/". */
  file: string;
  text: string;
}

export interface Reach {
  /** The sheet whose rule reaches too far (or the component with the <style> element, or the code that makes styles). */
  file: string;
  /**
   * The rule's selector as written, "@property --name", "<style>" for an element whose text is not
   * written out, "<sheet>" for a sheet the check does not read (its name says why), or "<code>" for
   * styles code makes.
   */
  selector: string;
  /** Another feature's name it reaches (".crash-lead", '[data-v="logs"]'), what the code does, why a sheet is not read, or null when it names nothing of its own. */
  name: string | null;
  /** The features the name belongs to. */
  owners: string[];
}

/** A reach as the check tells it. */
export function told(reach: Reach): string {
  if (reach.selector === "<style>") return `${reach.file} has a <style> element whose text is not written out`;
  if (reach.selector === "<sheet>") return `${reach.file} is ${reach.name ?? "a sheet"}, which the check does not read`;
  if (reach.selector === "<code>") return `${reach.file} makes styles in its code: ${reach.name ?? ""}`;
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
  const read = sheets.map((sheet) => ({ ...sheet, feature: featureOf(sheet.file), ...(sheet.css === null || unreadSheet(sheet.file) !== null ? { rules: [], properties: [] } : rulesOf(sheet.css, sheet.file)) }));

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
    const unread = unreadSheet(sheet.file);
    if (unread !== null) {
      found.push({ file: sheet.file, selector: "<sheet>", name: unread, owners: [] });
      continue;
    }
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

const isTest = (file: string) => /\.test\.[cm]?[jt]sx?$|\.fixture\./.test(file);
const preprocessed = (file: string) => PREPROCESSED_EXTENSIONS.some((extension) => file.endsWith(extension));
/** Why a sheet is not read: a preprocessor's language, or a CSS module (its own names the bundler renames, :global() ones it keeps). */
function unreadSheet(file: string): string | null {
  if (preprocessed(file)) return "a sheet in a preprocessor's language";
  if (/\.module\.[^./]+$/.test(file)) return "a CSS module";
  return null;
}
const withJsx = (file: string) => /\.[jt]sx$/.test(file);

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
      else if (SHEET_EXTENSIONS.some((extension) => entry.name.endsWith(extension))) sheets.push({ file, css: readFileSync(path, "utf8") });
      else if (preprocessed(entry.name)) sheets.push({ file, css: null });
      else if (EXTENSIONS.some((extension) => extension !== ".json" && entry.name.endsWith(extension)) && !entry.name.endsWith(".d.ts") && !isTest(file) && /^(app|boot|features|state|themes|widgets)\//.test(file)) {
        const source = { file, text: readFileSync(path, "utf8") };
        sources.push(source);
        if (withJsx(entry.name)) sheets.push(...styleElements(source));
      }
    }
  };
  walk(root);
  return { sheets: sheets.sort((a, b) => a.file.localeCompare(b.file)), sources };
}

// The platform's style sheets and their rules (and an element's sheet): a feature that uses one
// makes styles of its own.
const SHEET_TYPES = /^(CSS\w*Rule|CSSRuleList|CSSStyleSheet|StyleSheet|StyleSheetList|MediaList|LinkStyle)$/;
// Members that give or change a sheet, refused also where the type checker cannot tell whose they are.
const SHEET_MEMBERS = new Set(["adoptedStyleSheets", "styleSheets", "parentStyleSheet", "parentRule", "ownerRule", "cssRules", "insertRule", "deleteRule", "addRule", "removeRule", "replaceSync", "registerProperty"]);

/** The names of the members of the platform's sheet types, as its declarations give them. */
function sheetMembers(program: ts.Program): Set<string> {
  const names = new Set<string>();
  for (const file of program.getSourceFiles()) {
    if (!program.isSourceFileDefaultLibrary(file)) continue;
    for (const statement of file.statements) {
      if (!ts.isInterfaceDeclaration(statement) || !SHEET_TYPES.test(statement.name.text)) continue;
      for (const member of statement.members) if (member.name !== undefined && !ts.isComputedPropertyName(member.name)) names.add(member.name.text);
    }
  }
  return names;
}
// What takes markup, which may hold a <style> or a <link>: assigned, or the argument at this place
// (all of them for -1); `unresolved` where the name alone tells, also when the type checker cannot.
const MARKUP: Record<string, { owners: RegExp; argument: number | "assigned"; unresolved?: true }> = {
  innerHTML: { owners: /^(Element|InnerHTML|ShadowRoot)$/, argument: "assigned", unresolved: true },
  outerHTML: { owners: /^Element$/, argument: "assigned", unresolved: true },
  insertAdjacentHTML: { owners: /^Element$/, argument: 1, unresolved: true },
  setHTMLUnsafe: { owners: /^(Element|ShadowRoot)$/, argument: 0, unresolved: true },
  createContextualFragment: { owners: /^Range$/, argument: 0, unresolved: true },
  write: { owners: /^Document$/, argument: -1 },
  writeln: { owners: /^Document$/, argument: -1 },
};
/** Calls that make an element by its tag name, and where the tag stands. */
const MAKES_ELEMENT: Record<string, number> = { createElement: 0, createElementNS: 1, jsx: 0, jsxs: 0, jsxDEV: 0 };
const STYLE_TAGS = new Set(["style", "link"]);

/** The names of what a declaration belongs to: its interface or namespace, or itself for a global. */
function ownersOf(symbol: ts.Symbol): string[] {
  return (symbol.declarations ?? []).flatMap((declaration) => {
    if (ts.isInterfaceDeclaration(declaration) || ts.isVariableDeclaration(declaration) || ts.isClassDeclaration(declaration)) return [declaration.name?.getText() ?? ""];
    const parent = declaration.parent;
    if (ts.isInterfaceDeclaration(parent) || ts.isClassDeclaration(parent) || ts.isTypeLiteralNode(parent)) {
      return [ts.isTypeLiteralNode(parent) && ts.isVariableDeclaration(parent.parent) ? parent.parent.name.getText() : (parent as ts.InterfaceDeclaration).name?.getText() ?? ""];
    }
    if (ts.isModuleBlock(parent)) return [parent.parent.name.getText()];
    return [];
  });
}

/**
 * The values a member that takes markup is given where it is named: what is assigned to it or the
 * arguments of its call; undefined for one taken away to be called elsewhere; null when it is read.
 */
function markupPut(argument: number | "assigned", name: ts.Node): (ts.Expression | undefined)[] | null {
  const access = ts.isPropertyAccessExpression(name.parent) || ts.isElementAccessExpression(name.parent) ? name.parent : undefined;
  const use = access?.parent;
  if (argument === "assigned") {
    const assigned = access !== undefined && use !== undefined && ts.isBinaryExpression(use) && use.left === access;
    return assigned && use.operatorToken.kind >= ts.SyntaxKind.FirstAssignment && use.operatorToken.kind <= ts.SyntaxKind.LastAssignment ? [use.right] : null;
  }
  if (access !== undefined && use !== undefined && ts.isCallExpression(use) && use.expression === access) return argument === -1 ? [...use.arguments] : [use.arguments[argument]];
  return access !== undefined || ts.isBindingElement(name.parent) ? [undefined] : null;
}

/** The markup a value holds: its text when written out, else null. */
const markupOf = (node: ts.Expression | undefined): string | null => (node !== undefined && ts.isStringLiteralLike(node) ? node.text : null);
const addsStyles = (markup: string | null) => markup === null || /<\s*(style|link)\b/i.test(markup);

/**
 * Styles a feature's code makes: a <style> or <link> element made by its tag (or by a tag not
 * written out), a style sheet of the platform's or one of its rules reached (constructed, adopted,
 * found on the document or an element, changed), a registered custom property, and markup holding a
 * <style> or <link> (or not written out) put into the page. Each is refused: the rules it adds are
 * read by no check.
 */
export function codeStyles(sources: readonly Source[]): Reach[] {
  const features = sources.filter((source) => featureOf(source.file) !== null);
  if (features.length === 0) return [];
  const { program, checker, sourceOf } = typedProgram(sources, features.map((source) => source.file));
  const platform = (symbol: ts.Symbol | undefined) => symbol?.declarations?.some((declaration) => program.isSourceFileDefaultLibrary(declaration.getSourceFile())) === true;
  const members = sheetMembers(program);

  /**
   * The tag names a value may hold: each written-out one, and null for a text that is not. A value of
   * no type (from a package, which is not read) is taken for a component.
   */
  const tagsOf = (node: ts.Expression): (string | null)[] => {
    const type = checker.getTypeAtLocation(node);
    const parts = type.isUnion() ? type.types : [type];
    return parts.flatMap((part) => {
      if (part.isStringLiteral()) return [part.value.toLowerCase()];
      if (part.flags & (ts.TypeFlags.String | ts.TypeFlags.TemplateLiteral | ts.TypeFlags.StringMapping)) return [null];
      return [];
    });
  };
  const styleTag = (tags: (string | null)[]) => tags.find((tag) => tag === null || STYLE_TAGS.has(tag));

  const found: Reach[] = [];
  for (const { file } of features) {
    const source = sourceOf(file);
    if (source === undefined) continue;
    const made = (what: string) => found.push({ file, selector: "<code>", name: what, owners: [] });
    const visit = (node: ts.Node) => {
      const parent = node.parent;
      const named = ts.isIdentifier(node) || (ts.isStringLiteralLike(node) && ((ts.isElementAccessExpression(parent) && parent.argumentExpression === node) || ts.isBindingElement(parent)));
      if (named && !ts.isTypeNode(parent) && !ts.isTypeReferenceNode(parent)) {
        const name = (node as ts.Identifier | ts.StringLiteralLike).text;
        const watched = SHEET_TYPES.test(name) || SHEET_MEMBERS.has(name) || members.has(name) || Object.hasOwn(MARKUP, name);
        const symbol = watched ? symbolOf(checker, node as ts.Identifier | ts.StringLiteralLike) : undefined;
        const owners = symbol === undefined ? [] : ownersOf(symbol);
        const declaring = symbol?.declarations?.some((declaration) => ts.getNameOfDeclaration(declaration) === node) === true;
        // The page's own member of that name; what the checker cannot tell (no type, an index signature) is not.
        const own = symbol?.declarations?.some((declaration) => !program.isSourceFileDefaultLibrary(declaration.getSourceFile()) && ts.getNameOfDeclaration(declaration)?.getText().replace(/^["']|["']$/g, "") === name) === true;
        const ofSheets = platform(symbol) && owners.some((owner) => SHEET_TYPES.test(owner));
        if (watched && !declaring) {
          if (SHEET_TYPES.test(name) && platform(symbol)) made(name);
          else if (SHEET_MEMBERS.has(name) && !own) made(platform(symbol) && owners.length > 0 ? `${owners[0]}.${name}` : name);
          else if (members.has(name) && ofSheets) made(`${owners.find((owner) => SHEET_TYPES.test(owner)) ?? ""}.${name}`);
          else if (Object.hasOwn(MARKUP, name) && (platform(symbol) ? owners.some((owner) => MARKUP[name]?.owners.test(owner)) : !own && MARKUP[name]?.unresolved === true)) {
            const values = markupPut(MARKUP[name]?.argument ?? -1, node);
            if (values?.some((value) => addsStyles(markupOf(value)))) made(`${name} with ${values.every((value) => markupOf(value) !== null) ? "a <style> or <link>" : "markup not written out"}`);
          }
        }
      }
      // An element made by its tag.
      if (ts.isCallExpression(node)) {
        const callee = ts.isPropertyAccessExpression(node.expression) ? node.expression.name.text : ts.isIdentifier(node.expression) ? node.expression.text : "";
        const at = MAKES_ELEMENT[callee];
        const tag = at === undefined ? undefined : node.arguments[at];
        const style = tag === undefined ? undefined : styleTag(tagsOf(tag));
        if (style !== undefined) made(style === null ? `${callee} with a tag not written out` : `${callee}("${style}")`);
      }
      if (ts.isJsxOpeningElement(node) || ts.isJsxSelfClosingElement(node)) {
        const tag = node.tagName;
        const intrinsic = ts.isIdentifier(tag) && /^[a-z]/.test(tag.text);
        const style = intrinsic ? undefined : styleTag(tagsOf(tag as ts.Expression));
        if (style !== undefined) made(style === null ? "an element whose tag is not written out" : `<${style}> by its tag's value`);
        const attributes = node.attributes.properties;
        if (intrinsic && tag.text === "link") {
          const rel = attributes.find((attribute) => ts.isJsxAttribute(attribute) && attribute.name.getText() === "rel");
          const written = rel !== undefined && ts.isJsxAttribute(rel) && rel.initializer !== undefined && ts.isStringLiteral(rel.initializer) ? rel.initializer.text : null;
          if (attributes.some(ts.isJsxSpreadAttribute) || written === null || written.toLowerCase().split(/\s+/).includes("stylesheet")) made("<link> to a style sheet");
        }
        if (!(intrinsic && tag.text === "style")) {
          for (const attribute of attributes) {
            if (!ts.isJsxAttribute(attribute) || attribute.name.getText() !== "dangerouslySetInnerHTML") continue;
            const value = attribute.initializer !== undefined && ts.isJsxExpression(attribute.initializer) ? attribute.initializer.expression : undefined;
            const html = value !== undefined && ts.isObjectLiteralExpression(value) && value.properties.length === 1 ? value.properties[0] : undefined;
            const markup = html !== undefined && ts.isPropertyAssignment(html) && html.name.getText() === "__html" ? markupOf(html.initializer) : null;
            if (addsStyles(markup)) made(`dangerouslySetInnerHTML with ${markup === null ? "markup not written out" : "a <style> or <link>"}`);
          }
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  const seen = new Set<string>();
  return found.filter((reach) => !seen.has(told(reach)) && Boolean(seen.add(told(reach))));
}
