import { usePort, useApp, useSlice } from "../../state/provider";
import { useStore } from "../../state/store";
import { LangPage } from "./LangPage";
import { LookPage } from "./LookPage";
import { settingsSlice } from "./slice";

/** The appearance page on the page's state; the own picture and the scene come from the media. */
export function LookView() {
  const app = useApp();
  const { api } = useSlice(settingsSlice);
  const media = usePort("media");
  const { backdrop } = useStore(media.state);
  const scene = media.homeScene(app.config.siteScene);
  return (
    <LookPage
      t={app.t}
      config={app.config}
      tint={api.tint()}
      patchConfig={app.patchConfig}
      changeTint={api.changeTint}
      ownPhoto={backdrop}
      sceneCaption={typeof scene?.caption === "string" ? scene.caption : null}
      setBackdrop={() =>
        media.setBackdrop(null).catch((error: unknown) => {
          app.showError(error);
          return false;
        })
      }
      clearBackdrop={() => media.clearBackdrop().catch(app.showError)}
      openSheet={(id) => app.layout.isSheet(id) && app.openSheet(id)}
    />
  );
}

/** The language page on the page's state. */
export function LangView() {
  const app = useApp();
  return <LangPage t={app.t} language={app.language} setLanguage={app.setLanguage} />;
}
