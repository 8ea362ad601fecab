import { entrySheet } from "../../sheets/repair/logic";
import { useApp } from "../../state/app";
import { Chevron, Tile } from "../../widgets/decor/Decor";

/** The game settings page's way into the check and repair: back to a running repair, else its start. */
export function RepairEntry() {
  const app = useApp();
  return (
    <section className="block glass st">
      <button type="button" className="row tall tile-row" data-sheet="repair-start" onClick={() => app.openSheet(entrySheet(app.repair.phase))}>
        <Tile glyph="shield" background="#22a85a" />
        <span className="row-text">
          <strong>{app.t("game.repair")}</strong>
        </span>
        <Chevron />
      </button>
    </section>
  );
}
