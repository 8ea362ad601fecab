import { RepairEntry } from "../../panels/repair/RepairEntry";
import { useApp } from "../../state/app";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { View } from "../../widgets/view/View";

/** The frame's place for this page; the page itself comes with its own feature. */
export function GamePage() {
  const { t } = useApp();
  return (
    <View name="game">
      <h1 className="title st">
        <DecodeText text={t("game.title")} />
      </h1>
      <RepairEntry />
    </View>
  );
}
