import { transform } from "lightningcss";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
const files = [];
const walk = (d) => { for (const e of readdirSync(d)) { const p = join(d, e); if (statSync(p).isDirectory()) walk(p); else if (p.endsWith(".css")) files.push(p); } };
walk("src");
const feat = (f) => { const m = f.match(/^src\/features\/([^/]+)\//); return m ? m[1] : null; };
const names = (sel, out) => { for (const c of sel) {
  if (c.type === "class") out.push("." + c.name);
  else if (c.type === "id") out.push("#" + c.name);
  else if (c.type === "attribute" && c.operation) out.push(`[${c.name}="${c.operation.value}"]`);
  else if (c.type === "attribute") out.push(`[${c.name}]`);
  else if (c.type === "type") out.push(c.name);
  else if (c.type === "pseudo-class" && c.kind==="root") out.push(":root");
  else if (c.selectors) c.selectors.forEach((s) => names(s, out));
}};
const by = new Map(); const shared = new Set(); const rules = [];
for (const f of files) {
  const fe = feat(f);
  transform({ filename: f, code: readFileSync(f), visitor: {
    Rule: { style(rule) { for (const s of rule.value.selectors) { const o = []; names(s, o); rules.push([f, fe, o]); for (const n of o) { if (fe === null) shared.add(n); else { if (!by.has(n)) by.set(n, new Set()); by.get(n).add(fe); } } } } },
  }});
}
console.log("MULTI:"); for (const [n, s] of by) if (s.size > 1 && !shared.has(n)) console.log(" ", n, [...s].join(","));
console.log("UNTIED (no own name):");
for (const [f, fe, o] of rules) { if (fe === null) continue; const own = o.filter((n) => !shared.has(n) && by.get(n).size === 1 && !/^[a-z]/.test(n) && n !== ":root"); if (own.length === 0) console.log(" ", f, o.join(" ")); }
console.log("SHARED data-/attr:", [...shared].filter((n) => n.startsWith("[") || n.startsWith(":")).join(" "));
