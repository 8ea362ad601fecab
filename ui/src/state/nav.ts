import type { ComponentType } from "react";
import type { GlyphName } from "../widgets/glyph/Glyph";

/**
 * The pages, by id. The frame knows its start page; every other page is declared by the feature
 * that shows it, from its own folder, by adding its id here (a module augmentation, as in ports.ts).
 */
export interface Pages {
  home: true;
}

export type PageId = keyof Pages & string;

/** The sheets, by id: the frame knows the guide's, the features declare theirs as they do pages. */
export interface Sheets {
  guide: true;
}

export type SheetId = keyof Sheets & string;

/** The sidebar's groups in their order, with their titles' text keys; null for a plain list. */
export const NAV_GROUP_TITLES = { main: null, zorv: "nav.zorv", settings: "nav.settings", foot: null } as const;

export type NavGroupName = keyof typeof NAV_GROUP_TITLES;

/** A page as a feature declares it: its view and its row in the sidebar. */
export interface PageDeclaration {
  view: ComponentType;
  group: NavGroupName;
  /** Its place in the group, lower first; the layout places the pages in the sidebar's order. */
  order: number;
  label: string;
  glyph: GlyphName;
  tile: string;
  /** Ctrl + this key goes to the page, besides Ctrl + its digit when it is among the first nine. */
  key?: string;
}

/** A sheet as a feature declares it. */
export interface SheetDeclaration {
  view: ComponentType;
  /** Closes even while a slice holds the open sheet: it has nothing to do with that work. */
  closesWhileHeld?: boolean;
}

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

/** Ctrl+1 … Ctrl+9 go to the first nine pages of the sidebar. */
const DIGIT_PAGES = 9;

/** The pages, sheets and shortcuts the features declare, as the frame places and follows them. */
export interface PageMap {
  /** Every page in the sidebar's order, the start page first. */
  pages: readonly PageId[];
  /** Every sheet in the features' order. */
  sheets: readonly SheetId[];
  groups: readonly NavGroup[];
  isPage(value: string): value is PageId;
  isSheet(value: string): value is SheetId;
  closesWhileHeld(sheet: SheetId): boolean;
  /** The page's shortcut as shown in its tooltip, or null. */
  shortcutText(page: string): string | null;
  /** The page a key press goes to: Ctrl alone with a digit (top row or keypad) or a letter key. */
  shortcutPage(event: ShortcutKey): PageId | null;
}

type Declarations = {
  pages?: { [P in PageId]?: PageDeclaration };
  sheets?: { [S in SheetId]?: SheetDeclaration };
};

/** Reads the features' declarations; a page, a sheet or a page key declared twice is refused. */
export function pageMap(features: readonly Declarations[]): PageMap {
  const pages = new Map<PageId, PageDeclaration>();
  const sheets = new Map<SheetId, SheetDeclaration>();
  for (const feature of features) {
    for (const [id, page] of Object.entries(feature.pages ?? {}) as [PageId, PageDeclaration][]) {
      if (pages.has(id)) throw new Error(`two features declare the page ${id}`);
      pages.set(id, page);
    }
    for (const [id, sheet] of Object.entries(feature.sheets ?? {}) as [SheetId, SheetDeclaration][]) {
      if (sheets.has(id)) throw new Error(`two features declare the sheet ${id}`);
      sheets.set(id, sheet);
    }
  }
  const groupNames = Object.keys(NAV_GROUP_TITLES) as NavGroupName[];
  const groups = groupNames.map((name) => ({
    title: NAV_GROUP_TITLES[name],
    items: [...pages]
      .filter(([, page]) => page.group === name)
      .sort(([, a], [, b]) => a.order - b.order)
      .map(([id, { label, glyph, tile }]) => ({ page: id, label, glyph, tile })),
  }));
  const ordered = groups.flatMap((group) => group.items.map((item) => item.page));
  const digits = ordered.slice(0, DIGIT_PAGES);
  const keys = new Map<string, PageId>();
  for (const [id, page] of pages) {
    if (page.key === undefined) continue;
    const key = page.key.toLowerCase();
    if (keys.has(key)) throw new Error(`two pages take the key ${key}`);
    keys.set(key, id);
  }
  return {
    pages: ordered,
    sheets: [...sheets.keys()],
    groups: groups.filter((group) => group.items.length > 0),
    isPage: (value): value is PageId => pages.has(value as PageId),
    isSheet: (value): value is SheetId => sheets.has(value as SheetId),
    closesWhileHeld: (sheet) => sheets.get(sheet)?.closesWhileHeld === true,
    shortcutText(page) {
      const position = digits.indexOf(page as PageId);
      if (position >= 0) return `Ctrl+${position + 1}`;
      const key = [...keys].find(([, target]) => target === page)?.[0];
      return key === undefined ? null : `Ctrl+${key.toUpperCase()}`;
    },
    shortcutPage(event) {
      if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return null;
      const digit = /^(?:Digit|Numpad)([1-9])$/.exec(event.code);
      if (digit) return digits[Number(digit[1]) - 1] ?? null;
      return keys.get(event.key.toLowerCase()) ?? null;
    },
  };
}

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

export interface ShortcutKey {
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  key: string;
  code: string;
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
