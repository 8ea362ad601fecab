import { LINKS, REPOSITORY } from "../../state/nav";
import type { GlyphName } from "../../widgets/glyph/Glyph";

/** The platform as people read it; ids of other platforms show as they are. */
export function platformName(platform: string): string {
  return platform === "windows-x64" ? "Windows x64" : platform;
}

export interface CreditRow {
  id: string;
  url: string;
  glyph: GlyphName;
  tile: string;
  title: string;
  /** The second line: a text key, or the address itself when null. */
  hint: string | null;
  /** Shown before the link glyph: a text key, a plain text, or nothing. */
  aside: { key: string } | { text: string } | null;
}

export const CREDIT_ROWS: readonly CreditRow[] = [
  { id: "aboutSite", url: LINKS.website, glyph: "web", tile: "#14a39a", title: "link.website", hint: null, aside: null },
  {
    id: "aboutRepo",
    url: LINKS.github,
    glyph: "github",
    tile: "#3a4740",
    title: "about.repo",
    hint: "about.repoHint",
    aside: { text: `${REPOSITORY.owner} / ${REPOSITORY.name}` },
  },
  {
    id: "aboutCloud",
    url: LINKS.cloud,
    glyph: "bilibiliTv",
    tile: "#f0628f",
    title: "about.cloud",
    hint: "about.cloudHint",
    aside: { key: "about.cloudName" },
  },
];
