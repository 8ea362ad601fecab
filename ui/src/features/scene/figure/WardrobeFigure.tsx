// The player figure in the wardrobe: the skin and cape shown there, the chosen action, turned by dragging.
import { useEffect, useState } from "react";
import { useApp, usePort } from "../../../state/provider";
import { useStore } from "../../../state/store";
import { prefersReducedMotion } from "../../../widgets/motion/motion";
import { useStageFit } from "../../../widgets/stage";
import { FigureCanvas } from "../player/FigureCanvas";
import { actionOf, BORED_AFTER_MS, BORED_SWITCH_MS } from "../player/logic";
import type { CapeInput } from "../player/types";
import "./figure.css";

/** The figure exists only while the wardrobe is open; closing it frees its GPU resources. */
export function WardrobeFigure() {
  const app = useApp();
  return app.studio && !app.switches.noavatar ? <OpenWardrobeFigure /> : null;
}

function OpenWardrobeFigure() {
  const app = useApp();
  const fit = useStageFit();
  const skins = usePort("skins");
  const capes = usePort("capes");
  const wardrobe = usePort("wardrobe");
  useStore(skins.changes);
  useStore(capes.state);
  const skin = skins.shown();
  const shownCape = wardrobe.shown();
  const capeKey = shownCape === null ? null : `${shownCape.key}@${shownCape.version}`;
  const [cape, setCape] = useState<CapeInput | null>(null);

  useEffect(() => {
    let live = true;
    void wardrobe.capeImage(shownCape).then((src) => {
      if (!live) return;
      setCape(src === null ? null : { src, animation: shownCape?.animation ?? null });
    });
    return () => {
      live = false;
    };
  }, [capeKey]);

  return (
    <FigureCanvas
      id="wardrobeAvatar"
      className="wardrobe-figure"
      skin={skin}
      defaultSkin={app.assets.defaultSkin}
      cape={cape}
      action={actionOf(app.config.avatarAction)}
      studio
      active
      still={app.still}
      reduced={app.still || prefersReducedMotion()}
      fit={fit}
      fidgets={app.switches.fidget}
      boredAfter={app.switches.bored ? BORED_SWITCH_MS : BORED_AFTER_MS}
    />
  );
}
