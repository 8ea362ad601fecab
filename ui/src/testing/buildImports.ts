// What the build brings into the page that dependency-cruiser does not read: the files of a glob
// import (import.meta.glob) or of a dynamic import with a value in its path, a file named by
// new URL(…, import.meta.url) (a worker's module or an asset), a style sheet's @import and the files
// its url()s name, and an import it takes for type-only that the compiler keeps
// (`import { type A } from …` loads the module under verbatimModuleSyntax). They are resolved here
// the way the bundler resolves them, so the import rule holds for them too.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, posix, relative, resolve, sep } from "node:path";
import { transform } from "lightningcss";
import { escapePath, globSync } from "tinyglobby";
import ts from "typescript";
import { transformWithOxc } from "vite";

export interface BuildImport {
  /** The importing file, by its path under the root with "/". */
  from: string;
  /** The file it brings in, likewise, or null when it names none. */
  to: string | null;
  /** As written: the pattern, the URL or the sheet. */
  written: string;
  kind: "glob" | "url" | "sheet" | "kept";
}

/** The bundler's extensions for a module named without one. */
export const EXTENSIONS = [".ts", ".tsx", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs", ".json"];

/** Style sheets the bundler takes as CSS, and those it takes through a preprocessor, which no check here reads. */
export const SHEET_EXTENSIONS = [".css", ".pcss", ".postcss"];
export const PREPROCESSED_EXTENSIONS = [".less", ".sass", ".scss", ".styl", ".stylus", ".sss"];

const SCHEME = /^[a-z][a-z\d+.-]*:/i;

const underRoot = (root: string, file: string) => relative(root, file).split(sep).join("/");

function isFile(path: string): boolean {
  return existsSync(path) && statSync(path).isFile();
}

/** A file as written, else with one of the extensions, else the folder's index, or null. */
function existing(path: string): string | null {
  const candidates = [path, ...EXTENSIONS.map((extension) => path + extension), ...EXTENSIONS.map((extension) => join(path, `index${extension}`))];
  return candidates.find(isFile) ?? null;
}

/** A URL or sheet as a file: relative to the importing file, from the first of the folders given that holds it ("/"), or a package's. */
function fileNamed(root: string, file: string, written: string, absoluteFrom: readonly string[]): string | null {
  const path = written.replace(/[?#].*$/, "");
  if (path.startsWith("/")) return absoluteFrom.map((folder) => existing(join(folder, path))).find((found) => found !== null) ?? null;
  const near = existing(resolve(dirname(file), path));
  if (near !== null || path.startsWith(".")) return near;
  // A package's file: the rule lets every file import packages.
  return join(root, "node_modules", path);
}

interface GlobCall {
  patterns: string[];
  base?: string;
  exhaustive?: boolean;
  caseSensitive?: boolean;
}

/** The files a glob import brings in, as the bundler finds them (the importing file left out), or null when a pattern can name none. */
function globbed(root: string, file: string, call: GlobCall): string[] | null {
  const rootPattern = escapePath(root.split(sep).join("/"));
  const folder = call.base === undefined ? dirname(file) : call.base.startsWith("/") ? join(root, call.base) : resolve(dirname(file), call.base);
  const folderPattern = escapePath(folder.split(sep).join("/"));
  const absolute = call.patterns.map((written) => {
    const not = written.startsWith("!") ? "!" : "";
    const pattern = not ? written.slice(1) : written;
    if (pattern.startsWith("/")) return not + posix.join(rootPattern, pattern.slice(1));
    if (pattern.startsWith("./")) return not + posix.join(folderPattern, pattern.slice(2));
    if (pattern.startsWith("../")) return not + posix.join(folderPattern, pattern);
    if (pattern.startsWith("**")) return not + pattern;
    // The page has no aliases, so any other pattern names nothing.
    return null;
  });
  if (absolute.includes(null)) return null;
  const files = globSync(absolute as string[], {
    absolute: true,
    cwd: root,
    dot: call.exhaustive === true,
    expandDirectories: false,
    caseSensitiveMatch: call.caseSensitive ?? true,
    ignore: call.exhaustive === true ? [] : ["**/node_modules/**"],
    extglob: false,
  });
  return files.filter((found) => resolve(found) !== resolve(file)).sort();
}

const isImportMeta = (node: ts.Node) => ts.isMetaProperty(node) && node.keywordToken === ts.SyntaxKind.ImportKeyword && node.name.text === "meta";

const literal = (node: ts.Node | undefined): string | undefined =>
  node !== undefined && (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) ? node.text : undefined;

/** A glob import's patterns and the options that decide which files match. */
function globCall(call: ts.CallExpression): GlobCall {
  const [first, options] = call.arguments;
  const elements = first !== undefined && ts.isArrayLiteralExpression(first) ? [...first.elements] : [first];
  // The bundler refuses any pattern that is not written out; one that is kept here names nothing.
  const patterns = elements.map((element) => literal(element) ?? "");
  const glob: GlobCall = { patterns };
  if (options !== undefined && ts.isObjectLiteralExpression(options)) {
    for (const property of options.properties) {
      if (!ts.isPropertyAssignment(property)) continue;
      const name = ts.isIdentifier(property.name) || ts.isStringLiteral(property.name) ? property.name.text : "";
      const value = property.initializer;
      if (name === "base") glob.base = literal(value);
      const flag = value.kind === ts.SyntaxKind.TrueKeyword ? true : value.kind === ts.SyntaxKind.FalseKeyword ? false : undefined;
      if (name === "exhaustive" && flag !== undefined) glob.exhaustive = flag;
      if (name === "caseSensitive" && flag !== undefined) glob.caseSensitive = flag;
    }
  }
  return glob;
}

/**
 * A path written with values in it (a template, or strings and values joined by +) as the glob the
 * bundler makes of it, each value a "*" within one folder; null when it is written out or no path.
 */
function pattern(node: ts.Expression): string | null {
  const pieces: (string | null)[] = [];
  const read = (part: ts.Expression) => {
    if (ts.isParenthesizedExpression(part)) read(part.expression);
    else if (ts.isBinaryExpression(part) && part.operatorToken.kind === ts.SyntaxKind.PlusToken) {
      read(part.left);
      read(part.right);
    } else if (ts.isTemplateExpression(part)) {
      pieces.push(part.head.text);
      for (const span of part.templateSpans) pieces.push(null, span.literal.text);
    } else pieces.push(literal(part) ?? null);
  };
  read(node);
  if (!pieces.includes(null)) return null;
  return pieces.map((piece) => piece ?? "*").join("").replace(/\*+/g, "*").replace(/[?#].*$/, "");
}

/** The glob imports and the files named by new URL(…, import.meta.url) in a module. */
function moduleImports(root: string, file: string, source: string): BuildImport[] {
  const from = underRoot(root, file);
  const found: BuildImport[] = [];
  const kind = /\.[cm]?tsx$|\.jsx$/.test(file) ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression) && node.expression.name.text === "glob" && isImportMeta(node.expression.expression)) {
      const call = globCall(node);
      const files = globbed(root, file, call);
      const written = call.patterns.join(", ");
      if (files === null) found.push({ from, to: null, written, kind: "glob" });
      for (const target of files ?? []) found.push({ from, to: underRoot(root, target), written, kind: "glob" });
    }
    // A dynamic import with values in its path brings in every file it can name, as a glob does.
    if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword && node.arguments[0] !== undefined) {
      const written = pattern(node.arguments[0]);
      if (written !== null && /^\.{1,2}\//.test(written)) {
        for (const target of globbed(root, file, { patterns: [written] }) ?? []) found.push({ from, to: underRoot(root, target), written, kind: "glob" });
      }
    }
    if (ts.isNewExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === "URL") {
      const [url, base] = node.arguments ?? [];
      if (url !== undefined && base !== undefined && ts.isPropertyAccessExpression(base) && base.name.text === "url" && isImportMeta(base.expression)) {
        if (ts.isTemplateExpression(url)) {
          // A URL with values in it is a glob import of the files it can name.
          const pattern = [url.head.text, ...url.templateSpans.map((span) => span.literal.text)].join("*").replace(/\*+/g, "*");
          if (!pattern.startsWith("*")) {
            for (const target of globbed(root, file, { patterns: [pattern] }) ?? []) found.push({ from, to: underRoot(root, target), written: pattern, kind: "url" });
          }
        } else {
          const written = literal(url);
          if (written !== undefined && !SCHEME.test(written)) {
            const target = fileNamed(root, file, written, [join(root, "public")]);
            found.push({ from, to: target === null ? null : underRoot(root, target), written, kind: "url" });
          }
        }
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(ts.createSourceFile(file, source, ts.ScriptTarget.Latest, false, kind));
  return found;
}

/** A style sheet's @import rules, by the sheet each names, and the files its url()s name. */
function sheetImports(root: string, file: string, css: Buffer): BuildImport[] {
  const from = underRoot(root, file);
  const found: BuildImport[] = [];
  transform({
    filename: file,
    code: css,
    visitor: {
      Rule: {
        import(rule) {
          const written = rule.value.url;
          if (SCHEME.test(written)) return;
          const target = fileNamed(root, file, written, [root]);
          found.push({ from, to: target === null ? null : underRoot(root, target), written, kind: "sheet" });
        },
      },
      // The bundler looks for "/…" in the public folder first, then from the root.
      Url(url) {
        const written = url.url;
        if (SCHEME.test(written) || written.startsWith("#") || written === "") return;
        const target = fileNamed(root, file, written, [join(root, "public"), root]);
        found.push({ from, to: target === null ? null : underRoot(root, target), written, kind: "url" });
      },
    },
  });
  return found.filter((edge, index) => edge.kind === "sheet" || !found.some((other, at) => at !== index && other.kind === "sheet" && other.written === edge.written));
}

/** Every glob import, URL and @import of the files under `root`/src, by paths under `root`. */
export function buildImports(root: string): BuildImport[] {
  const found: BuildImport[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (SHEET_EXTENSIONS.some((extension) => entry.name.endsWith(extension))) found.push(...sheetImports(root, path, readFileSync(path)));
      else if (EXTENSIONS.some((extension) => entry.name.endsWith(extension)) && !entry.name.endsWith(".json")) {
        const source = readFileSync(path, "utf8");
        // import( or import.meta, with any spaces or comments between.
        if (/\bimport(?:\s|\/\*[\s\S]*?\*\/|\/\/[^\n]*\n)*[(.]/.test(source)) found.push(...moduleImports(root, path, source));
      }
    }
  };
  walk(join(root, "src"));
  return found;
}

/** The modules a built module imports, re-exports or loads by a written-out name. */
function importedBy(built: string): Set<string> {
  const names = new Set<string>();
  const visit = (node: ts.Node) => {
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier !== undefined && ts.isStringLiteral(node.moduleSpecifier)) {
      names.add(node.moduleSpecifier.text);
    }
    if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      const name = literal(node.arguments[0]);
      if (name !== undefined) names.add(name);
    }
    ts.forEachChild(node, visit);
  };
  visit(ts.createSourceFile("built.js", built, ts.ScriptTarget.Latest, false, ts.ScriptKind.JS));
  return names;
}

/**
 * Of the imports read as type-only, those the compiler keeps: each module is compiled as the build
 * compiles it, with the tsconfig over it.
 */
export async function keptImports(root: string, typeOnly: readonly Omit<BuildImport, "kind">[]): Promise<BuildImport[]> {
  const kept: BuildImport[] = [];
  for (const from of new Set(typeOnly.map((entry) => entry.from))) {
    const file = join(root, from);
    const { code } = await transformWithOxc(readFileSync(file, "utf8"), file);
    const imported = importedBy(code);
    for (const entry of typeOnly) if (entry.from === from && imported.has(entry.written)) kept.push({ ...entry, kind: "kept" });
  }
  return kept;
}
