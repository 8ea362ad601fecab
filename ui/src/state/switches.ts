// The preview switches: the page address's query, read once at load. They put the page into a
// chosen state outside the launcher; the shell opens the page without a query.

export interface PreviewSwitches {
  still: boolean;
  noscene: boolean;
  noavatar: boolean;
  nolens: boolean;
  /** The page shown at start. */
  page: string | null;
  /** The theme shown in place of the one in the settings. */
  tint: string | null;
  /** The account panel starts open. */
  acc: boolean;
  /** The wardrobe starts open. */
  studio: boolean;
  /** The demo's cape view: lapsed, full, empty or unbound. */
  capes: string | null;
  /** The demo answers a website home scene. */
  scene: boolean;
  /** The launch state at start: check, download, launch, offline or run. */
  state: string | null;
  /** The demo's community state: unlinked, unsupported or siteLinked. */
  zorv: string | null;
  /** The demo answers one announcement. */
  notice: boolean;
  /** "crash" for a crashed last session. */
  session: string | null;
  /** The sheet open at start. */
  modal: string | null;
  /** The player figure's idle fidgets; empty when given without a value. */
  fidget: string | null;
  /** The player figure gets bored after 4 s. */
  bored: boolean;
  /** The demo's texts from outside end in right-to-left controls. */
  bidi: boolean;
  /** How the demo's file dialogs answer: "cancel" as if the player closed them; else with a file. */
  dialogs: string | null;
}

export const NO_SWITCHES: PreviewSwitches = {
  still: false,
  noscene: false,
  noavatar: false,
  nolens: false,
  page: null,
  tint: null,
  acc: false,
  studio: false,
  capes: null,
  scene: false,
  state: null,
  zorv: null,
  notice: false,
  session: null,
  modal: null,
  fidget: null,
  bored: false,
  bidi: false,
  dialogs: null,
};

export function readSwitches(search: string): PreviewSwitches {
  const query = new URLSearchParams(search);
  const text = (name: string) => query.get(name);
  const present = (name: string) => query.has(name);
  return {
    still: present("still"),
    noscene: present("noscene"),
    noavatar: present("noavatar"),
    nolens: present("nolens"),
    page: text("page"),
    tint: text("tint"),
    acc: text("acc") === "1",
    studio: present("studio"),
    capes: text("capes"),
    scene: present("scene"),
    state: text("state"),
    zorv: text("zorv"),
    notice: present("notice"),
    session: text("session"),
    modal: text("modal"),
    fidget: text("fidget"),
    bored: present("bored"),
    bidi: present("bidi"),
    dialogs: text("dialogs"),
  };
}

const PREVIEW_RELEASE = 45_000;

/** How long the packs preview keeps its engine once its page is left; tests shorten it with "release=<ms>". */
export function previewRelease(search: string): number {
  const wanted = Number(new URLSearchParams(search).get("release"));
  return Number.isInteger(wanted) && wanted > 0 ? Math.min(wanted, PREVIEW_RELEASE) : PREVIEW_RELEASE;
}
