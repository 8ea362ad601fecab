// Where the page's code reaches what makes the service: the functions that build it, and the shell's
// bridge itself. A name is followed to its declaration by the type checker, so an import under
// another name, a re-export (also through `export *` or a chain of modules), a member of the module
// read whole and a destructured member are found; a module read whole and handed on (exported, passed
// as a value, loaded by import() or a glob) is found as the whole module.
import ts from "typescript";
import { symbolOf, typedProgram, type Code } from "./program";

export interface MakerUse {
  file: string;
  /** What it reaches: "createService (src/service/service.ts)", or the module whole. */
  target: string;
}

/**
 * Each use, outside the files `may` allows, of the functions `makers` names by the module that
 * declares them. `imports` gives the modules each file loads (its type-only imports left out), and
 * `globbed` those of them it brings in by a glob.
 */
export function makerUses(
  files: readonly Code[],
  makers: Readonly<Record<string, readonly string[]>>,
  may: (file: string) => boolean,
  imports: ReadonlyMap<string, readonly string[]>,
  globbed: ReadonlyMap<string, readonly string[]>,
): MakerUse[] {
  // Only a module that loads the makers' modules, itself or through others, can reach them.
  const reaching = new Set<string>();
  const importers = new Map<string, string[]>();
  for (const [from, targets] of imports) for (const to of targets) importers.set(to, [...(importers.get(to) ?? []), from]);
  const queue = Object.keys(makers).flatMap((file) => importers.get(file) ?? []);
  for (let file = queue.shift(); file !== undefined; file = queue.shift()) {
    if (reaching.has(file)) continue;
    reaching.add(file);
    queue.push(...(importers.get(file) ?? []));
  }
  const checked = [...reaching].filter((file) => !may(file)).sort();
  if (checked.length === 0) return [];

  const { checker, sourceOf } = typedProgram(files, [...checked, ...Object.keys(makers)]);
  const modules = new Map(Object.keys(makers).flatMap((file) => {
    const source = sourceOf(file);
    const symbol = source === undefined ? undefined : checker.getSymbolAtLocation(source);
    return symbol === undefined ? [] : [[symbol, file] as const];
  }));
  const declared = new Map<ts.Symbol, string>();
  for (const [symbol, file] of modules) {
    for (const name of makers[file] ?? []) {
      const exported = checker.getExportsOfModule(symbol).find((entry) => entry.name === name);
      if (exported !== undefined) declared.set(exported, `${name} (${file})`);
    }
  }
  const whole = (file: string) => `${file}, whole`;
  const resolved = (symbol: ts.Symbol | undefined) => (symbol !== undefined && symbol.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(symbol) : symbol);
  const names = new Set(Object.values(makers).flat());

  const found: MakerUse[] = [];
  for (const file of checked) {
    const source = sourceOf(file);
    if (source === undefined) continue;
    const use = (target: string) => found.push({ file, target });

    // What it exports, through every chain of re-exports.
    const own = checker.getSymbolAtLocation(source);
    for (const exported of own === undefined ? [] : checker.getExportsOfModule(own)) {
      if (exported.declarations?.some((declaration) => ts.isExportSpecifier(declaration) && (declaration.isTypeOnly || declaration.parent.parent.isTypeOnly))) continue;
      const target = resolved(exported);
      const maker = target === undefined ? undefined : declared.get(target);
      // The module that declares a maker exports it.
      if (maker !== undefined && !target?.declarations?.some((declaration) => declaration.getSourceFile() === source)) use(maker);
      const module = target === undefined ? undefined : modules.get(target);
      if (module !== undefined) use(whole(module));
    }
    for (const module of globbed.get(file) ?? []) if (Object.hasOwn(makers, module)) use(whole(module));

    /** The makers' module a module specifier names, if it names one. */
    const makersModule = (specifier: ts.Node) => modules.get(checker.getSymbolAtLocation(specifier) as ts.Symbol);
    const visit = (node: ts.Node) => {
      // A maker by its name: an import, a member of the module, a destructured member, a string naming it.
      if ((ts.isIdentifier(node) || ts.isStringLiteralLike(node)) && names.has(node.text) && !inType(node)) {
        const parent = node.parent;
        const symbol = symbolOf(checker, node);
        const maker = symbol === undefined ? undefined : declared.get(symbol);
        const declaring = symbol?.declarations?.some((declaration) => ts.getNameOfDeclaration(declaration) === node) === true && !ts.isImportSpecifier(parent) && !ts.isExportSpecifier(parent);
        if (maker !== undefined && !declaring) use(maker);
      }
      // The module read whole: each use of it must name a member.
      if (ts.isNamespaceImport(node) && !node.parent.isTypeOnly) {
        const module = makersModule(node.parent.parent.moduleSpecifier);
        const alias = checker.getSymbolAtLocation(node.name);
        if (module !== undefined && alias !== undefined) {
          const passed = (reference: ts.Node): boolean => {
            if (reference !== node.name && ts.isIdentifier(reference) && reference.text === node.name.text && !inType(reference) && checker.getSymbolAtLocation(reference) === alias) {
              const parent = reference.parent;
              const named =
                (ts.isPropertyAccessExpression(parent) && parent.expression === reference) ||
                (ts.isElementAccessExpression(parent) && parent.expression === reference && ts.isStringLiteralLike(parent.argumentExpression)) ||
                // Destructured by name, each member checked above; a rest element takes the others whole.
                (ts.isVariableDeclaration(parent) && parent.initializer === reference && ts.isObjectBindingPattern(parent.name) && parent.name.elements.every((element) => element.dotDotDotToken === undefined && (element.propertyName === undefined || !ts.isComputedPropertyName(element.propertyName))));
              if (!named) return true;
            }
            return ts.forEachChild(reference, passed) ?? false;
          };
          if (passed(source)) use(whole(module));
        }
      }
      // The module loaded whole.
      if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword && node.arguments[0] !== undefined) {
        const module = makersModule(node.arguments[0]);
        if (module !== undefined) use(whole(module));
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  const seen = new Set<string>();
  return found.filter(({ file, target }) => !seen.has(`${file} ${target}`) && Boolean(seen.add(`${file} ${target}`)));
}

/** Whether a name stands where only types are read: a type, or a type-only import or export. */
function inType(node: ts.Node): boolean {
  for (let at: ts.Node | undefined = node; at !== undefined; at = at.parent) {
    if (ts.isTypeNode(at) && !ts.isExpressionWithTypeArguments(at)) return true;
    if ((ts.isImportSpecifier(at) || ts.isExportSpecifier(at)) && at.isTypeOnly) return true;
    if ((ts.isImportClause(at) || ts.isExportDeclaration(at)) && at.isTypeOnly) return true;
    if (ts.isStatement(at) || ts.isSourceFile(at)) return false;
  }
  return false;
}

/** Each file that names the shell's bridge, `global`, outside the files `may` allows: the name is read as written, wherever it stands. */
export function bridgeUses(files: readonly Code[], global: string, may: (file: string) => boolean): MakerUse[] {
  return files.filter(({ file, text }) => !may(file) && text.includes(global) && namesIn(file, text).has(global)).map(({ file }) => ({ file, target: `window.${global}` }));
}

/** The identifiers and strings of a module. */
function namesIn(file: string, text: string): Set<string> {
  const found = new Set<string>();
  const visit = (node: ts.Node) => {
    if (ts.isIdentifier(node) || ts.isPrivateIdentifier(node) || ts.isStringLiteralLike(node) || ts.isTemplateLiteralToken(node)) found.add(node.text);
    ts.forEachChild(node, visit);
  };
  visit(ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, /\.[cm]?tsx$/.test(file) ? ts.ScriptKind.TSX : ts.ScriptKind.TS));
  return found;
}
