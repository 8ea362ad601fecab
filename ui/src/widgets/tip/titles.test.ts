import { readFileSync } from "node:fs";
import { join } from "node:path";
import { globSync } from "tinyglobby";
import ts from "typescript";
import { describe, expect, it } from "vitest";

/**
 * Every `title` the code gives an element of the page, as "file:line": an attribute of a lowercase
 * (intrinsic) element in JSX, also through a spread object, an element's `title` set, or
 * `setAttribute("title")`. Inside the launcher the toolkit shows a title as a tooltip under the
 * pointer, over whatever lies there, until the pointer moves; the page's own tips take its place.
 */
function titlesIn(file: string, text: string): string[] {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith("x") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: string[] = [];
  const at = (node: ts.Node) => found.push(`${file}:${source.getLineAndCharacterOfPosition(node.getStart()).line + 1}`);
  const named = (name: ts.PropertyName | ts.JsxAttributeName) => (ts.isIdentifier(name) || ts.isStringLiteral(name)) && name.text === "title";
  const visit = (node: ts.Node) => {
    if (ts.isJsxOpeningElement(node) || ts.isJsxSelfClosingElement(node)) {
      const tag = node.tagName.getText(source);
      if (/^[a-z]/.test(tag) && !tag.includes(".")) {
        for (const attribute of node.attributes.properties) {
          if (ts.isJsxAttribute(attribute) && named(attribute.name)) at(attribute);
          if (ts.isJsxSpreadAttribute(attribute) && ts.isObjectLiteralExpression(attribute.expression)) {
            for (const property of attribute.expression.properties) if (property.name && named(property.name)) at(property);
          }
        }
      }
    }
    if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.EqualsToken && ts.isPropertyAccessExpression(node.left)) {
      if (node.left.name.text === "title" && node.left.expression.getText(source) !== "document") at(node);
    }
    if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression) && /^(set|toggle)Attribute(NS)?$/.test(node.expression.name.text)) {
      if (node.arguments.some((argument) => ts.isStringLiteralLike(argument) && argument.text.toLowerCase() === "title")) at(node);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

describe("titles the toolkit would show", () => {
  it.each([
    ['<span className="path" title={path}>{path}</span>', 1],
    ["<i title={`${day} · ${time}`} />", 1],
    ["<div {...{ title: words }} />", 1],
    ["element.title = words;", 1],
    ['element.setAttribute("title", words);', 1],
    // A component's own title (a sheet's heading), the page's tips and the window's name are no such title.
    ["<Sheet name=\"add\" title={t(\"add.title\")} />", 0],
    ["<span {...tipProps(words)} />", 0],
    ["<svg><title>Logo</title></svg>", 0],
    ["document.title = name;", 0],
  ])("are found in %s", (code, count) => {
    expect(titlesIn("Sample.tsx", `export const f = () => ${code.endsWith(";") ? `{ ${code} }` : code};`)).toHaveLength(count);
  });

  it("are given by nothing in the page's code", () => {
    const root = join(process.cwd(), "src");
    const files = globSync("**/*.{ts,tsx}", { cwd: root, ignore: ["**/*.test.ts", "**/*.test.tsx", "testing/**"] });
    expect(files.length).toBeGreaterThan(100);
    expect(files.flatMap((file) => titlesIn(file, readFileSync(join(root, file), "utf8")))).toEqual([]);
  });
});
