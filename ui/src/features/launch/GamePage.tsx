import { Slot, useApp } from "../../state/provider";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { View } from "../../widgets/view/View";

/** The game settings page; the game folder and the check and repair come with their features. */
export function GamePage() {
  const { t } = useApp();
  return (
    <View name="game">
      <h1 className="title st">
        <DecodeText text={t("game.title")} />
      </h1>
      <Slot name="game.directory" />
      <Slot name="game.repair" />
    </View>
  );
}
