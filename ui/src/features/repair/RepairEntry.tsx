import { useApp } from "../../state/provider";
import { Chevron, Tile } from "../../widgets/decor/Decor";
import { entrySheet } from "./logic";
import { useRepair } from "./slice";

/** The game settings page's way into the check and repair: back to a running repair, else its start. */
export function RepairEntry() {
  const app = useApp();
  const { repair } = useRepair();
  return (
    <section className="block glass st">
      <button type="button" className="row tall tile-row" data-sheet="repair-start" onClick={() => app.openSheet(entrySheet(repair.phase))}>
        <Tile glyph="shield" background="#22a85a" />
        <span className="row-text">
          <strong>{app.t("game.repair")}</strong>
        </span>
        <Chevron />
      </button>
    </section>
  );
}
