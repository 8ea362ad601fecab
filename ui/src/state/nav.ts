import type { GlyphName } from "../widgets/glyph/Glyph";

/** The pages of the layout, in the order the layout places them after the home page. */
export const PAGES = [
  "home",
  "changelog",
  "logs",
  "zorv",
  "configs",
  "servers",
  "shots",
  "packs",
  "music",
  "game",
  "look",
  "lang",
  "about",
] as const;

export type PageId = (typeof PAGES)[number];

export function isPageId(value: string): value is PageId {
  return (PAGES as readonly string[]).includes(value);
}

/** The sheets in the layout's order, with their widths in pixels. */
export const SHEET_WIDTHS = {
  guide: 480,
  add: 480,
  ms: 460,
  update: 600,
  dir: 640,
  "repair-start": 620,
  "repair-result": 680,
  "repair-confirm": 560,
  "repair-run": 560,
  "repair-done": 560,
  "repair-files": 760,
  "repair-diag": 760,
  bind: 500,
  redeem: 460,
  crash: 500,
  notice: 580,
  backdrop: 640,
} as const;

export type SheetId = keyof typeof SHEET_WIDTHS;

export const SHEETS = Object.keys(SHEET_WIDTHS) as SheetId[];

export function isSheetId(value: string): value is SheetId {
  return Object.hasOwn(SHEET_WIDTHS, value);
}

/** Ctrl+1 … Ctrl+9. */
export const NAV_ORDER: readonly PageId[] = ["home", "changelog", "logs", "zorv", "configs", "servers", "shots", "packs", "music"];

/** Ctrl + a letter key. */
export const NAV_KEYS: Readonly<Record<string, PageId>> = { l: "logs", ",": "game" };

export interface NavItem {
  page: PageId;
  label: string;
  glyph: GlyphName;
  tile: string;
}

export interface NavGroup {
  /** The title's text key; groups without one are plain lists. */
  title: string | null;
  items: readonly NavItem[];
}

export const NAV_GROUPS: readonly NavGroup[] = [
  {
    title: null,
    items: [
      { page: "home", label: "nav.home", glyph: "home", tile: "linear-gradient(110deg,#59c173,#5d26c1)" },
      { page: "changelog", label: "nav.changelog", glyph: "document", tile: "#3b82f6" },
      { page: "logs", label: "nav.logs", glyph: "terminal", tile: "#4f5f56" },
    ],
  },
  {
    title: "nav.zorv",
    items: [
      { page: "zorv", label: "nav.account", glyph: "user", tile: "linear-gradient(135deg,#f5a524,#e2558a)" },
      { page: "configs", label: "nav.configs", glyph: "sliders", tile: "#2f80ed" },
      { page: "servers", label: "nav.servers", glyph: "server", tile: "#1f9d6b" },
      { page: "shots", label: "nav.shots", glyph: "camera", tile: "#c2477a" },
      { page: "packs", label: "nav.packs", glyph: "image", tile: "#7c5cd6" },
      { page: "music", label: "nav.music", glyph: "music", tile: "linear-gradient(135deg,#ff8a4c,#e8384f)" },
    ],
  },
  {
    title: "nav.settings",
    items: [
      { page: "game", label: "nav.game", glyph: "monitor", tile: "#e8a91b" },
      { page: "look", label: "nav.look", glyph: "sun", tile: "#6a3fd2" },
      { page: "lang", label: "nav.lang", glyph: "translate", tile: "#14a39a" },
    ],
  },
  { title: null, items: [{ page: "about", label: "nav.about", glyph: "info", tile: "#84958a" }] },
];

/** The sidebar's and the about page's outside links; all open in the desktop's browser. */
export const LINKS = {
  website: "https://zorvclient.com/",
  discord: "https://discord.gg/zorvclient",
  bilibili: "https://space.bilibili.com/zorvclient",
  github: "https://github.com/zorvclient/launcher",
  cloud: "https://space.bilibili.com/zorvcloud",
  support: "https://zorvclient.com/support",
  capeAccount: "https://zorvclient.com/account/capes",
} as const;

/** The GitHub repository behind LINKS.github, as owner and name. */
export const REPOSITORY = { owner: "zorvclient", name: "launcher" } as const;

export const FOOT_LINKS: readonly { label: string; glyph: GlyphName; url: string }[] = [
  { label: "link.website", glyph: "web", url: LINKS.website },
  { label: "link.discord", glyph: "discord", url: LINKS.discord },
  { label: "link.bilibili", glyph: "bilibili", url: LINKS.bilibili },
  { label: "link.github", glyph: "github", url: LINKS.github },
];

/** The page's shortcut as shown in its tooltip, or null. */
export function shortcutText(page: string): string | null {
  const position = NAV_ORDER.indexOf(page as PageId);
  if (position >= 0) return `Ctrl+${position + 1}`;
  const key = Object.keys(NAV_KEYS).find((candidate) => NAV_KEYS[candidate] === page);
  return key === undefined ? null : `Ctrl+${key.toUpperCase()}`;
}

export interface ShortcutKey {
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  key: string;
  code: string;
}

/** The page a key press goes to: Ctrl alone with a digit (top row or keypad) or a letter key. */
export function shortcutPage(event: ShortcutKey): PageId | null {
  if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return null;
  const digit = /^(?:Digit|Numpad)([1-9])$/.exec(event.code);
  if (digit) return NAV_ORDER[Number(digit[1]) - 1] ?? null;
  return NAV_KEYS[event.key.toLowerCase()] ?? null;
}

const TEXT_INPUT = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';

/** Whether a key press is aimed at a field the user types into. */
export function isTextInput(event: { target: EventTarget | null }): boolean {
  const target = event.target;
  return typeof Element !== "undefined" && target instanceof Element && target.closest(TEXT_INPUT) !== null;
}

/** The version as the page shows it; beta builds say so. */
export function versionLabel(version: string, launcherBuildChannel: string): string {
  return launcherBuildChannel === "beta" ? `${version} Beta` : version;
}
