import { useApp } from "../../state/provider";
import { useCapes } from "./slice";

/** The frame's place for the wardrobe's panel in the sidebar; its tabs come with their feature. */
export function StudioPanel() {
  const { t, studio } = useApp();
  const { closeStudio } = useCapes();
  return (
    <div className="studio-panel" hidden={!studio}>
      <button type="button" className="b" onClick={closeStudio}>
        {t("common.back")}
      </button>
    </div>
  );
}
