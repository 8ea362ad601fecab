// The wardrobe's column of the figure's actions, with the pictograms that grow near the pointer.
import { useEffect, useLayoutEffect, useRef } from "react";
import { useApp } from "../../../state/provider";
import { Rim } from "../../../widgets/decor/Rim";
import { useMotion } from "../../../widgets/motion/motion";
import { currentStageFit } from "../../../widgets/stage";
import { ACTIONS, actionOf } from "../player/logic";
import { Pictogram } from "./pictograms";
import { magnification } from "./pickerLogic";
import "./figure.css";

export function ActionPicker() {
  const app = useApp();
  const motion = useMotion();
  const current = actionOf(app.config.avatarAction);
  const box = useRef<HTMLDivElement>(null);
  const drop = useRef<HTMLDivElement>(null);

  // The highlight sits behind the current button; fonts change the buttons' height once loaded.
  const place = () => {
    const button = box.current?.querySelector<HTMLElement>(`[data-action="${current}"]`);
    if (button && drop.current) drop.current.style.transform = `translateY(${button.offsetTop}px)`;
  };
  useLayoutEffect(place, [current, app.language, app.studio]);
  useEffect(() => {
    let live = true;
    void document.fonts?.ready.then(() => live && place());
    return () => {
      live = false;
    };
  }, []);

  const onPointerMove = (event: React.PointerEvent) => {
    if (!motion) return;
    const scale = currentStageFit();
    for (const icon of box.current?.querySelectorAll<SVGElement>(".act-icon") ?? []) {
      const rect = icon.getBoundingClientRect();
      icon.style.setProperty("--mag", magnification(event.clientY - (rect.top + rect.height / 2), scale));
    }
  };
  const onPointerLeave = () => {
    for (const icon of box.current?.querySelectorAll<SVGElement>(".act-icon") ?? []) icon.style.removeProperty("--mag");
  };

  return (
    <div className="studio-acts glass" data-rim="" hidden={!app.studio} ref={box} onPointerMove={onPointerMove} onPointerLeave={onPointerLeave}>
      <div className="act-drop" ref={drop} aria-hidden="true" />
      {ACTIONS.map((action) => {
        const label = app.t(`cape.action.${action}`);
        return (
          <button
            key={action}
            type="button"
            className={action === current ? "act on" : "act"}
            data-action={action}
            aria-label={label}
            aria-pressed={action === current}
            onClick={() => app.setAction(action)}
          >
            <Pictogram action={action} />
            <span className="act-label">{label}</span>
          </button>
        );
      })}
      <Rim />
    </div>
  );
}
