import { useApp } from "../../state/provider";
import { capeLabel } from "../../texts/format";
import { CapeGlyph } from "../../widgets/effects/CapeGlyph";
import { Glyph } from "../../widgets/glyph/Glyph";
import { useCapes } from "./slice";
import "./entry.css";

/** The home page's way into the wardrobe, naming the cape worn now. */
export function WardrobeEntry() {
  const { t } = useApp();
  const { capes, openStudio } = useCapes();
  const worn = capes === null ? null : (capes.items.find((item) => item.key === capes.worn) ?? { key: capes.worn, name: capes.worn });
  return (
    <button id="wardrobeEntry" type="button" className="wardrobe-entry glass st" onClick={openStudio}>
      <CapeGlyph />
      <strong>{t("cape.title")}</strong>
      {worn !== null && worn.key !== "" && <span className="hint">{capeLabel(t, worn)}</span>}
      <Glyph name="caret" className="entry-caret" />
    </button>
  );
}
