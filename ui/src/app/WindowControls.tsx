import { useEffect, useState } from "react";
import { useApp } from "../state/provider";
import { Glyph } from "../widgets/glyph/Glyph";
import { tipProps } from "../widgets/tip/logic";

/** Minimise, maximise or restore, and close, through the shell; outside it they do nothing. */
export function WindowControls() {
  const { t, window: shellWindow } = useApp();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let live = true;
    // A resize asks for the state; an answer overtaken by a state event is stale and dropped, or
    // a maximise whose resize came first would leave the button offering to maximise.
    let events = 0;
    const read = () => {
      const asked = events;
      shellWindow
        .isMaximized()
        .then((value) => live && asked === events && setMaximized(value))
        .catch(() => {});
    };
    read();
    const stop = shellWindow.onStateChanged((state) => {
      events++;
      setMaximized(state.maximized);
    });
    window.addEventListener("resize", read);
    return () => {
      live = false;
      stop();
      window.removeEventListener("resize", read);
    };
  }, [shellWindow]);

  useEffect(() => {
    document.documentElement.toggleAttribute("data-max", maximized);
  }, [maximized]);

  const label = t(maximized ? "window.restore" : "window.maximize");
  return (
    <div className="win glass">
      <button id="winMin" type="button" {...tipProps(t("window.minimize"), { words: "name" })} onClick={() => void shellWindow.minimize()}>
        <Glyph name="minimize" />
      </button>
      <button id="winMax" type="button" {...tipProps(label, { words: "name" })} onClick={() => void shellWindow.toggleMaximize()}>
        <svg viewBox="0 0 12 12" aria-hidden="true">
          {maximized ? (
            <path d="M3.5 1.5h7v7M1.5 3.5h7v7h-7z" fill="none" stroke="currentColor" strokeWidth="1.2" />
          ) : (
            <rect x="1.5" y="1.5" width="9" height="9" fill="none" stroke="currentColor" strokeWidth="1.2" />
          )}
        </svg>
      </button>
      <button id="winClose" type="button" {...tipProps(t("window.close"), { words: "name" })} onClick={() => void shellWindow.close()}>
        <Glyph name="close" />
      </button>
    </div>
  );
}
