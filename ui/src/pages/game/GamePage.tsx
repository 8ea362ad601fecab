import { RepairEntry } from "../../panels/repair/RepairEntry";
import { useApp } from "../../state/app";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { View } from "../../widgets/view/View";
import { GameFolderSection } from "./GameFolderSection";

/** The frame's place for this page; the rest of the page comes with its own feature. */
export function GamePage() {
  const app = useApp();
  return (
    <View name="game">
      <h1 className="title st">
        <DecodeText text={app.t("game.title")} />
      </h1>
      <GameFolderSection
        t={app.t}
        gameRoot={app.gameRoot}
        defaultRoot={app.defaultRoot}
        rootOverridden={app.rootOverridden}
        openGameDir={() => app.service.openGameDir()}
        pickDirectory={() => void app.pickDirectory()}
        planDirectory={(target) => void app.planDirectory(target)}
        showError={app.showError}
      />
      <RepairEntry />
    </View>
  );
}
