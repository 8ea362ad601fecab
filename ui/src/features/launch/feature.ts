import type { SessionSummary } from "../../service/records/launch";
import type { Feature } from "../../state/slice";
import { CrashSheet } from "./CrashSheet";
import { GamePage } from "./GamePage";
import { HomePage } from "./HomePage";
import { LogsPage } from "./LogsPage";
import { launchSlice } from "./slice";

declare module "../../state/nav" {
  interface Pages {
    logs: true;
    game: true;
  }
  interface Sheets {
    crash: true;
  }
}

declare module "../../state/slice" {
  interface Slots {
    "home.notices": true;
    "home.news": true;
    "home.wardrobe": true;
    "game.directory": true;
    "game.repair": true;
  }
  interface PreviewSamples {
    /** A crashed session for the crash sheet. */
    crash: SessionSummary;
  }
}

export const launchFeature: Feature = {
  slice: launchSlice,
  pages: {
    home: { view: HomePage, group: "main", order: 10, label: "nav.home", glyph: "home", tile: "linear-gradient(110deg,#59c173,#5d26c1)" },
    logs: { view: LogsPage, group: "main", order: 30, label: "nav.logs", glyph: "terminal", tile: "#4f5f56", key: "l" },
    game: { view: GamePage, group: "settings", order: 10, label: "nav.game", glyph: "monitor", tile: "#e8a91b", key: "," },
  },
  sheets: { crash: { view: CrashSheet } },
};
