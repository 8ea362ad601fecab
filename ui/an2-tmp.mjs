import { transform } from "lightningcss";
import ts from "typescript";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
const files = [];
const walk = (d) => { for (const e of readdirSync(d)) { const p = join(d, e); if (statSync(p).isDirectory()) walk(p); else files.push(p); } };
walk("src");
const feat = (f) => { const m = f.match(/^src\/features\/([^/]+)\//); return m ? m[1] : null; };
const names = (sel, out) => { for (const c of sel) {
  if (c.type === "class") out.push("." + c.name);
  else if (c.type === "id") out.push("#" + c.name);
  else if (c.selectors) c.selectors.forEach((s) => names(s, out));
}};
const tokens = new Map(); // feature|shared -> Set
const add = (k, t) => { if (!tokens.has(k)) tokens.set(k, new Set()); tokens.get(k).add(t); };
for (const f of files.filter((f) => /\.tsx?$/.test(f) && !/\.test\.|\.fixture\./.test(f))) {
  const sf = ts.createSourceFile(f, readFileSync(f, "utf8"), ts.ScriptTarget.Latest, true, f.endsWith("x") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const k = feat(f) ?? "shared";
  const visit = (n) => {
    if (ts.isStringLiteralLike(n) || ts.isJsxText(n)) n.text.split(/\s+/).forEach((t) => add(k, t));
    else if (ts.isTemplateExpression(n)) { [n.head, ...n.templateSpans.map((s) => s.literal)].forEach((p) => p.text.split(/\s+/).forEach((t) => add(k, t))); }
    ts.forEachChild(n, visit);
  };
  visit(sf);
}
const missing = new Map();
for (const f of files.filter((f) => f.endsWith(".css"))) {
  const fe = feat(f); if (!fe) continue;
  transform({ filename: f, code: readFileSync(f), visitor: { Rule: { style(rule) { for (const s of rule.value.selectors) { const o = []; names(s, o); for (const n of o) { const t = n.slice(1); if (!tokens.get(fe)?.has(t)) { const who = [...tokens].filter(([k, s]) => s.has(t)).map(([k]) => k); missing.set(fe + " " + n, who.join(",")); } } } } } } });
}
for (const [k, v] of missing) console.log(k, "->", v);
