import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { codeStyles, featureOf, reaches, readPage, styleElements, told, type Sheet, type Source } from "./styles";

const sheet = (file: string, ...rules: string[]): Sheet => ({ file, css: rules.map((rule) => (rule.includes("{") ? rule : `${rule} { color: red; }`)).join("\n") });
const source = (file: string, text: string): Source => ({ file, text });

// The launch feature's crash sheet and logs page, a feature "x" with its own box, and shared rows.
const LAUNCH = [
  sheet("features/launch/crash.css", '.sheet[data-m="crash"] .crash-lead', "#crashBox .crash-tile"),
  source("features/launch/CrashSheet.tsx", 'export const C = () => <Sheet name="crash"><p className="crash-lead" /><div id="crashBox" className="crash-tile on" /></Sheet>;'),
  source("features/launch/LogsPage.tsx", 'export const L = ({ on }: { on: boolean }) => <View name="logs"><p className={on ? "log-row flash" : "log-row"} /></View>;'),
];
const X = source("features/x/Mine.tsx", 'export const M = () => <View name="mine"><div className="mine"><h3 className="row on" /></div></View>;');
const SHARED = [sheet("widgets/widgets.css", ".row", ".note"), source("widgets/Row.tsx", 'export const R = () => <div className="row" />;')];

/** What the check finds when feature x's sheet holds these rules. */
function inX(...rules: string[]): string[] {
  const sheets = [...LAUNCH, ...SHARED].filter((entry): entry is Sheet => "css" in entry);
  const sources = [...LAUNCH, ...SHARED].filter((entry): entry is Source => "text" in entry);
  return reaches([...sheets, sheet("features/x/x.css", ...rules)], [...sources, X]).map(told);
}

const names = (selector: string, name: string, owner = "launch") => `features/x/x.css ("${selector}") names ${name} of ${owner}`;
const untied = (selector: string) => `features/x/x.css ("${selector}") names nothing of its own`;

describe("a feature's style rules", () => {
  it.each([
    // Another feature's names, wherever they stand; the refusal names the sheet that reaches.
    [".mine:is(.crash-lead)", ".crash-lead"],
    [".mine:where(.crash-lead, .mine)", ".crash-lead"],
    [".mine:not(.crash-lead)", ".crash-lead"],
    [".mine:has(> .crash-lead)", ".crash-lead"],
    [".mine :nth-child(2 of .crash-lead)", ".crash-lead"],
    ['.mine [class~="crash-lead"]', ".crash-lead"],
    [".mine [CLASS~=crash-lead]", ".crash-lead"],
    ['.mine [class="crash-tile on"]', ".crash-tile"],
    ['.mine [class^="crash-"]', '[class^="crash-"]'],
    ['.mine [class*="LEAD" i]', '[class*="LEAD" i]'],
    ['.mine [id="crashBox"]', "#crashBox"],
    ['.view[data-v="logs"] .mine', '[data-v="logs"]'],
    ['.mine [data-m|="crash"]', '[data-m|="crash"]'],
  ])("refuses %s, which names %s of another feature", (selector, name) => {
    expect(inX(selector)).toEqual([names(selector, name)]);
  });

  it.each([
    // Rules that reach beyond the feature: elements, the root, shared classes alone.
    ["h3"],
    [":root"],
    ["*"],
    ["::selection"],
    [".row"],
    [".row.on"],
    [".row:has(.mine)"],
    [":not(.mine)"],
    [":is(.mine, .row) p"],
    ['[data-state="idle"]'],
  ])("refuses %s, which names nothing of its own", (selector) => {
    expect(inX(selector)).toEqual([untied(selector)]);
  });

  it("refuses a custom property given to the whole page, as a property of the root or registered", () => {
    expect(inX(":root { --accent: red; }", "@property --spin { syntax: '<angle>'; inherits: false; initial-value: 0deg; }")).toEqual([
      untied(":root"),
      "features/x/x.css (\"@property --spin\") names nothing of its own",
    ]);
  });

  it.each([
    // Rules held to the feature's own elements.
    [".mine h3"],
    [".mine > .row.on"],
    [".mine .note, #mineBox"],
    [':where(.mine) [data-state="idle"]'],
    [":is(.mine, .view[data-v=mine]) img"],
    [".mine:not(.on)::after"],
    [".mine { --gap: 4px; }"],
    [".mine { h3 { color: red; } & + p { color: red; } }"],
    ["@scope (.mine) { h3 { color: red; } }"],
    ["@media (max-width: 900px) { @supports (display: grid) { .mine h3 { color: red; } } }"],
    ["@layer page { .mine h3 { color: red; } }"],
    ['/* .crash-lead */ .mine::after { content: ".crash-lead { h3"; }'],
    ["@keyframes spin { from { opacity: 0; } 50% { opacity: 1; } }"],
    ["@font-face { font-family: X; src: url(x.woff2); }"],
  ])("takes %s", (rule) => {
    expect(inX(rule)).toEqual([]);
  });

  it("refuses what is nested in a rule that reaches beyond the feature, and names in @scope's limits", () => {
    expect(inX("h3 { .mine & { color: red; } & p { color: red; } }", "@scope (.mine) to (.crash-tile) { p { color: red; } }")).toEqual([
      untied("h3"),
      untied("& p"),
      names("p", ".crash-tile"),
    ]);
  });

  it.each<[string, Sheet[], Source[], string[]]>([
    [
      "a class two features give, on its own and beside their own names",
      [sheet("widgets/widgets.css", ".row"), sheet("features/a/a.css", ".row.on", ".a-tile.on"), sheet("features/b/b.css", ".b-tile.on")],
      [source("features/a/A.tsx", '<div className={on ? "a-tile on" : "a-tile"} />'), source("features/b/B.tsx", '<div className="b-tile on" />')],
      ['features/a/a.css (".row.on") names nothing of its own'],
    ],
    [
      "a class put together in code before it is given, and one another feature gives",
      [sheet("features/music/music.css", ".music-row.flash"), sheet("features/launch/logs.css", ".log-row.flash")],
      [
        source("features/music/Rows.tsx", 'const classes = ["music-row", flashed && "flash"].join(" ");\nexport const R = () => <div className={classes} />;'),
        source("features/launch/Logs.tsx", '<p className={on ? "log-row flash" : "log-row"} />'),
      ],
      [],
    ],
    [
      "a class that comes from data, a word another feature writes elsewhere",
      [sheet("features/community/community.css", ".notice-img.left")],
      [source("features/community/Notice.tsx", "<figure className={`notice-img ${align}`} />"), source("features/packs/Fold.tsx", '<div data-hinge={even ? "left" : "right"} />')],
      [],
    ],
    [
      "a class of another feature that the shared sheets style",
      [sheet("features/scene/figure.css", ".figure-place > .wardrobe-figure"), sheet("widgets/wardrobe.css", ".figure-place")],
      [source("features/capes/Editor.tsx", '<div className="figure-place" />'), source("features/scene/Figure.tsx", '<canvas className="wardrobe-figure" />')],
      [],
    ],
    [
      "a feature's own class that the shared sheets style too",
      [sheet("features/accounts/accounts.css", ".acc-text .hint.bad"), sheet("app/frame.css", ".acc-text .hint", ".bad")],
      [source("features/accounts/Panel.tsx", '<span className="acc-text" />'), source("app/Hint.tsx", '<i className="hint bad" />')],
      [],
    ],
    [
      "a class the shared code gives",
      [sheet("features/a/a.css", ".ic", ".a-tile .ic")],
      [source("widgets/Glyph.tsx", "<span className={`ic ${className}`} />"), source("features/a/A.tsx", '<div className="a-tile" />')],
      ['features/a/a.css (".ic") names nothing of its own'],
    ],
  ])("%s", (_name, sheets, sources, found) => {
    expect(reaches(sheets, sources).map(told)).toEqual(found);
  });
});

describe("a component's <style> element", () => {
  it.each([
    ["a written-out text, read as the feature's sheet", "<style>{'.crash-lead { color: red; }'}</style>", ['features/x/Mine.tsx (".crash-lead") names .crash-lead of launch']],
    ["a text in a template", "<style>{`.mine h3 { color: red; }`}</style>", []],
    ["a text it is handed", "<style>{css}</style>", ["features/x/Mine.tsx has a <style> element whose text is not written out"]],
    ["a text set as HTML", "<style dangerouslySetInnerHTML={{ __html: css }} />", ["features/x/Mine.tsx has a <style> element whose text is not written out"]],
  ])("%s", (_name, element, found) => {
    const mine = source("features/x/Mine.tsx", `${X.text}\nexport const S = () => ${element};`);
    const sheets = [...LAUNCH, ...SHARED].filter((entry): entry is Sheet => "css" in entry);
    const sources = [...LAUNCH, ...SHARED].filter((entry): entry is Source => "text" in entry);
    expect(reaches([...sheets, ...styleElements(mine)], [...sources, mine]).map(told)).toEqual(found);
  });
});

describe("a feature's code that makes styles", () => {
  const made = (file: string, ...what: string[]) => what.map((entry) => `${file} makes styles in its code: ${entry}`);
  const TS = "features/x/make.ts";
  const TSX = "features/x/Make.tsx";

  it.each<[string, string, string, string[]]>([
    ["a <style> element by its tag", TS, 'document.head.append(document.createElement("style"));', made(TS, 'createElement("style")')],
    ["a <link> element by its tag in capitals", TS, 'export const l = document.createElement("LINK");', made(TS, 'createElement("link")')],
    ["an element by a tag not written out", TS, "export const make = (tag: string) => document.createElement(tag);", made(TS, "createElement with a tag not written out")],
    ["an element by a tag that may be a style", TS, 'export const make = (tag: "div" | "style") => document.createElement(tag);', made(TS, 'createElement("style")')],
    ["an SVG <style>", TS, 'export const s = document.createElementNS("http://www.w3.org/2000/svg", "style");', made(TS, 'createElementNS("style")')],
    ["a <style> by React's createElement", TSX, 'import { createElement } from "react";\nexport const S = () => createElement("style", null, ".crash-lead { color: red; }");', made(TSX, 'createElement("style")')],
    [
      "a constructed sheet, filled and adopted",
      TS,
      'const sheet = new CSSStyleSheet();\nsheet.replaceSync(".crash-lead { color: red; }");\ndocument.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];',
      made(TS, "CSSStyleSheet", "CSSStyleSheet.replaceSync", "DocumentOrShadowRoot.adoptedStyleSheets"),
    ],
    ["a sheet filled later", TS, "export const fill = (sheet: CSSStyleSheet, css: string) => sheet.replace(css);", made(TS, "CSSStyleSheet.replace")],
    ["a rule put into the document's sheets", TS, 'document.styleSheets[0]?.insertRule(".crash-lead { color: red; }");', made(TS, "DocumentOrShadowRoot.styleSheets", "CSSStyleSheet.insertRule")],
    ["a rule put into a <style> element's sheet", TS, 'export const add = (element: HTMLStyleElement) => element.sheet?.insertRule(".crash-lead {}");', made(TS, "LinkStyle.sheet", "CSSStyleSheet.insertRule")],
    ["a rule's selector changed", TS, 'export const move = (rule: CSSStyleRule) => {\n  rule.selectorText = ".crash-lead";\n};', made(TS, "CSSStyleRule.selectorText")],
    ["sheets reached through a value of no type", TS, "(document as any).adoptedStyleSheets = [];", made(TS, "adoptedStyleSheets")],
    ["sheets reached through an index signature", TS, "(document as unknown as Record<string, unknown[]>).adoptedStyleSheets = [];", made(TS, "adoptedStyleSheets")],
    ["markup put in through a value of no type", TS, "export const put = (element: any, html: string) => {\n  element.innerHTML = html;\n};", made(TS, "innerHTML with markup not written out")],
    ["sheets destructured", TS, "const { adoptedStyleSheets } = document;\nexport const count = adoptedStyleSheets.length;", made(TS, "DocumentOrShadowRoot.adoptedStyleSheets")],
    ["sheets by a written-out member name", TS, 'export const sheets = document["styleSheets"];', made(TS, "DocumentOrShadowRoot.styleSheets")],
    ["a registered custom property", TS, 'CSS.registerProperty({ name: "--spin", syntax: "<angle>", inherits: false, initialValue: "0deg" });', made(TS, "CSS.registerProperty")],
    ["markup with a <style> put into an element", TS, 'export const put = (element: Element) => {\n  element.innerHTML = "<style>.crash-lead { color: red; }</style>";\n};', made(TS, "innerHTML with a <style> or <link>")],
    ["markup not written out put into an element", TS, "export const put = (element: Element, html: string) => element.insertAdjacentHTML(\"beforeend\", html);", made(TS, "insertAdjacentHTML with markup not written out")],
    ["markup with a <link> written into the document", TS, 'document.write("<link rel=stylesheet href=x.css>");', made(TS, "write with a <style> or <link>")],
    ["markup not written out set as a component's HTML", TSX, "export const H = ({ html }: { html: string }) => <div dangerouslySetInnerHTML={{ __html: html }} />;", made(TSX, "dangerouslySetInnerHTML with markup not written out")],
    ["a <link> to a sheet in a component", TSX, 'export const L = () => <link rel="stylesheet" href="/x.css" />;', made(TSX, "<link> to a style sheet")],
    ["a <style> by its tag's value", TSX, 'const Tag = "style";\nexport const S = () => <Tag>{".crash-lead { color: red; }"}</Tag>;', made(TSX, "<style> by its tag's value")],
    // What makes no styles, or only an element's own.
    [
      "elements that are no styles, an element's own style, text and markup read or without styles",
      TSX,
      [
        'const SVG = "http://www.w3.org/2000/svg";',
        'export const c = [document.createElement("canvas"), document.createElementNS(SVG, "filter")];',
        "export const show = (element: HTMLElement, text: string) => {",
        '  element.style.setProperty("--x", "1");',
        '  element.innerHTML = "<b>new</b>";',
        '  return [element.innerHTML, text.replace("a", "b"), document.createElement("div").outerHTML];',
        "};",
        "export const open = (app: { sheet: string | null }) => app.sheet === null;",
        'export const P = () => <link rel="preload" href="/x.woff2" />;',
        "export const V = ({ children }: { children: string }) => <View>{children}</View>;",
        "function View({ children }: { children: string }) {\n  return <p>{children}</p>;\n}",
      ].join("\n"),
      [],
    ],
  ])("%s", (_name, file, code, found) => {
    expect(codeStyles([source(file, code), ...LAUNCH.filter((entry): entry is Source => "text" in entry)]).map(told)).toEqual(found);
  });

  it("is the features' alone to keep from", () => {
    expect(codeStyles([source("widgets/inject.ts", 'document.head.append(document.createElement("style"));')])).toEqual([]);
  });
});

describe("the page's style sheets", () => {
  const folders: string[] = [];
  afterAll(() => folders.forEach((folder) => rmSync(folder, { recursive: true, force: true })));

  it("are every sheet the bundler takes as CSS, and one in a preprocessor's language or a CSS module is refused", () => {
    const root = mkdtempSync(join(tmpdir(), "zorv-styles-"));
    folders.push(root);
    const files: Record<string, string> = {
      "features/launch/CrashSheet.tsx": 'export const C = () => <p className="crash-lead" />;',
      "features/x/Mine.tsx": 'export const M = () => <div className="mine" />;',
      "features/x/x.pcss": ".crash-lead { color: red; }",
      "features/x/x.postcss": ".mine .crash-lead { color: red; }",
      "features/x/x.scss": "$gap: 4px;\n.mine { margin: $gap; }",
      "widgets/shared.less": ".row { color: red; }",
      "features/x/x.module.css": ".mine :global(.crash-lead) { color: red; }",
      "features/x/Style.jsx": 'export const S = () => <style>{".crash-lead { color: red; }"}</style>;',
    };
    for (const [file, text] of Object.entries(files)) {
      mkdirSync(dirname(join(root, file)), { recursive: true });
      writeFileSync(join(root, file), text);
    }
    const { sheets, sources } = readPage(root);
    expect(reaches(sheets, sources).map(told)).toEqual([
      'features/x/Style.jsx (".crash-lead") names .crash-lead of launch',
      "features/x/x.module.css is a CSS module, which the check does not read",
      'features/x/x.pcss (".crash-lead") names .crash-lead of launch',
      'features/x/x.postcss (".mine .crash-lead") names .crash-lead of launch',
      "features/x/x.scss is a sheet in a preprocessor's language, which the check does not read",
      "widgets/shared.less is a sheet in a preprocessor's language, which the check does not read",
    ]);
  });

  it("keep every feature's rules to its own elements", () => {
    const { sheets, sources } = readPage(join(process.cwd(), "src"));
    // The scan reads the real tree: the features' sheets, the shared ones and the components are there to check.
    expect(sheets.filter((entry) => featureOf(entry.file) !== null).length).toBeGreaterThan(20);
    expect(sheets.map((entry) => entry.file)).toContain("widgets/widgets.css");
    expect(sources.map((entry) => entry.file)).toContain("features/launch/CrashSheet.tsx");
    expect(reaches(sheets, sources).map(told)).toEqual([]);
  });

  it("are made by no feature's code", () => {
    const { sources } = readPage(join(process.cwd(), "src"));
    expect(codeStyles(sources).map(told)).toEqual([]);
  });
});
