// The page's code as the type checker reads it, for the checks that follow a name to what it stands
// for (an import under another name, a member of a module read whole, a call on a style sheet)
// instead of reading its text. Only the files given are read: packages are not followed, so what
// comes from them has no type. The platform's declarations are parsed once and shared.
import { dirname } from "node:path";
import ts from "typescript";

export interface Code {
  /** Its path, with "/", under the folder the check reads. */
  file: string;
  text: string;
}

/** Where the files given stand for the compiler. */
const MOUNT = "/page/";

const OPTIONS: ts.CompilerOptions = {
  target: ts.ScriptTarget.ES2022,
  lib: ["lib.es2023.d.ts", "lib.dom.d.ts", "lib.dom.iterable.d.ts"],
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  jsx: ts.JsxEmit.ReactJSX,
  strict: true,
  allowImportingTsExtensions: true,
  resolveJsonModule: true,
  noEmit: true,
  skipLibCheck: true,
  types: [],
};

const shared = new Map<string, ts.SourceFile | undefined>();

/** A program over the files given (from `roots` and what they import, or all), and each file's source by its path. */
export function typedProgram(files: readonly Code[], roots?: readonly string[]): { program: ts.Program; checker: ts.TypeChecker; sourceOf: (file: string) => ts.SourceFile | undefined } {
  const texts = new Map(files.map((code) => [MOUNT + code.file, code.text]));
  const folders = new Set([...texts.keys()].flatMap((path) => path.split("/").slice(1, -1).map((_, index, parts) => `/${parts.slice(0, index + 1).join("/")}`)));
  const host = ts.createCompilerHost(OPTIONS);
  const platform = host.getDefaultLibLocation?.() ?? dirname(host.getDefaultLibFileName(OPTIONS));
  const own: ts.CompilerHost = {
    ...host,
    fileExists: (path) => texts.has(path) || (path.startsWith(platform) && host.fileExists(path)),
    readFile: (path) => texts.get(path) ?? (path.startsWith(platform) ? host.readFile(path) : undefined),
    directoryExists: (path) => folders.has(path.replace(/\/$/, "")) || path.startsWith(platform),
    getDirectories: () => [],
    getCurrentDirectory: () => MOUNT,
    getSourceFile(path, version) {
      const text = texts.get(path);
      if (text !== undefined) return ts.createSourceFile(path, text, version, true, scriptKind(path));
      if (!shared.has(path)) shared.set(path, host.getSourceFile(path, version));
      return shared.get(path);
    },
    // Packages are not read: an import of one names nothing here.
    resolveModuleNameLiterals: (literals, containing, _redirected, options) =>
      literals.map((literal) =>
        /^\.{0,2}\//.test(literal.text) ? ts.resolveModuleName(literal.text, containing, options, own) : { resolvedModule: undefined },
      ),
  };
  const names = roots?.map((file) => MOUNT + file) ?? [...texts.keys()].filter((path) => /\.[cm]?tsx?$/.test(path));
  const program = ts.createProgram(names, OPTIONS, own);
  return { program, checker: program.getTypeChecker(), sourceOf: (file) => program.getSourceFile(MOUNT + file) };
}

/** What a name stands for: an identifier, a string naming a member (`a["b"]`), or a destructured member; an import followed to what it imports. */
export function symbolOf(checker: ts.TypeChecker, node: ts.Identifier | ts.StringLiteralLike): ts.Symbol | undefined {
  const parent = node.parent;
  const symbol =
    ts.isBindingElement(parent) && (parent.propertyName ?? parent.name) === node && ts.isObjectBindingPattern(parent.parent)
      ? checker.getTypeAtLocation(parent.parent).getProperty(node.text)
      : checker.getSymbolAtLocation(node);
  return symbol !== undefined && symbol.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(symbol) : symbol;
}

function scriptKind(path: string): ts.ScriptKind {
  if (/\.[cm]?tsx$/.test(path)) return ts.ScriptKind.TSX;
  if (/\.json$/.test(path)) return ts.ScriptKind.JSON;
  return ts.ScriptKind.TS;
}
