import { useEffect, useRef, useState, type PointerEvent } from "react";
import { useStore } from "../../state/store";
import { useApp, usePort } from "../../state/provider";
import { Glyph } from "../../widgets/glyph/Glyph";
import { Sheet } from "../../widgets/sheet/Sheet";
import { placerPoint } from "./shotsLogic";
import "./shots.css";

/** Where the player stands on the own backdrop: drag the marker, then keep the spot. */
export function BackdropSheet() {
  const { t, sheet, config, patchConfig, closeSheet } = useApp();
  const media = usePort("media");
  const { backdrop } = useStore(media.state);
  const isOpen = sheet === "backdrop";
  const [point, setPoint] = useState({ x: config.backdropFootX, y: config.backdropFootY });
  const area = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (isOpen) setPoint({ x: config.backdropFootX, y: config.backdropFootY });
    // Only when the sheet opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  const place = (event: PointerEvent<HTMLDivElement>) => {
    const rect = area.current?.getBoundingClientRect();
    if (rect && rect.width > 0 && rect.height > 0) setPoint(placerPoint(event.clientX, event.clientY, rect));
  };

  return (
    <Sheet name="backdrop" width={640} title={t("backdrop.title")}>
      <p className="note">{t("backdrop.hint")}</p>
      <div
        ref={area}
        className="placer"
        style={{ backgroundImage: backdrop ? `url("${backdrop}")` : undefined }}
        onPointerDown={(event) => {
          event.currentTarget.setPointerCapture?.(event.pointerId);
          place(event);
        }}
        onPointerMove={(event) => {
          if (event.buttons & 1) place(event);
        }}
      >
        <span className="placer-mark" style={{ left: `${point.x * 100}%`, top: `${point.y * 100}%` }}>
          <Glyph name="user" />
        </span>
      </div>
      <div className="backdrop-actions">
        <button type="button" onClick={closeSheet}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          className="primary"
          onClick={() => {
            patchConfig({ backdropFootX: point.x, backdropFootY: point.y });
            closeSheet();
          }}
        >
          {t("backdrop.use")}
        </button>
      </div>
    </Sheet>
  );
}
