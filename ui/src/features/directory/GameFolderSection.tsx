import { useApp } from "../../state/provider";
import type { Translate } from "../../texts/translate";
import { Block } from "../../widgets/decor/Rim";
import { useDirectory } from "./slice";
import "./game.css";
import { isolate } from "../../texts/bidi";
import { tipProps } from "../../widgets/tip/logic";

export interface GameFolderSectionProps {
  t: Translate;
  gameRoot: string;
  defaultRoot: string;
  /** Set by the launch option: shown, never changed here. */
  rootOverridden: boolean;
  openGameDir(): Promise<unknown>;
  pickDirectory(): void;
  planDirectory(target: string | null): void;
  showError(error: unknown): void;
}

/** The game folder: where it is, opening it, and starting a change to another folder or back to the default. */
export function GameFolderSection(props: GameFolderSectionProps) {
  const { t, gameRoot } = props;
  const open = () => void props.openGameDir().catch(props.showError);
  return (
    <>
      <h2 className="sec st">{t("game.directory")}</h2>
      <Block id="gameFolder">
        <div className="row">
          <span className="row-text">{t("game.currentDir")}</span>
          <span id="gameDir" className="end path" {...tipProps(gameRoot, { words: "repeat" })}>
            {isolate(gameRoot)}
          </span>
        </div>
        <button id="dirOpen" type="button" className="row" onClick={open}>
          {t("game.open")}
        </button>
        {props.rootOverridden ? (
          <div className="row muted">{t("game.overridden")}</div>
        ) : (
          <>
            <button id="dirChange" type="button" className="row" onClick={props.pickDirectory}>
              {t("game.change")}
            </button>
            {gameRoot !== props.defaultRoot && (
              <button id="dirReset" type="button" className="row" onClick={() => props.planDirectory(null)}>
                {t("game.resetDir")}
              </button>
            )}
          </>
        )}
      </Block>
    </>
  );
}

/** The game folder block of the game settings page, on the page's state. */
export function GameFolder() {
  const app = useApp();
  const { pickDirectory, planDirectory, openGameDir } = useDirectory();
  return (
    <GameFolderSection
      t={app.t}
      gameRoot={app.gameRoot}
      defaultRoot={app.defaultRoot}
      rootOverridden={app.rootOverridden}
      openGameDir={openGameDir}
      pickDirectory={() => void pickDirectory()}
      planDirectory={(target) => void planDirectory(target)}
      showError={app.showError}
    />
  );
}
