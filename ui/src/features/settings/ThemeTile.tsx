import { useState, type CSSProperties, type MouseEvent } from "react";
import { THEME_LOOKS, type ThemeName } from "../../themes/themes";
import { Glyph } from "../../widgets/glyph/Glyph";
import { useMotion } from "../../widgets/motion/motion";
import { PixelFill } from "../../widgets/effects/PixelFill";
import { tileShimmer, tileTilt } from "./logic";

interface ThemeTileProps {
  name: ThemeName;
  label: string;
  current: boolean;
  onPick(name: ThemeName, x: number | null, y: number | null): void;
}

/** A small picture of a theme's look; with effects on it leans towards the pointer and shimmers. */
export function ThemeTile({ name, label, current, onPick }: ThemeTileProps) {
  const motion = useMotion();
  const [hover, setHover] = useState(false);
  const [tilt, setTilt] = useState<{ tx: string; ty: string } | null>(null);
  const [r, g, b] = THEME_LOOKS[name].tile;
  const style = {
    "--c": `${r} ${g} ${b}`,
    ...(tilt && { "--tx": tilt.tx, "--ty": tilt.ty }),
  } as CSSProperties;

  const pick = (event: MouseEvent<HTMLButtonElement>) => {
    // A keyboard click has no pointer position: the swap then spreads from the top-left corner.
    const byPointer = event.detail > 0;
    onPick(name, byPointer ? event.clientX : null, byPointer ? event.clientY : null);
  };

  return (
    <button
      type="button"
      className={current ? "th on" : "th"}
      data-t={name}
      aria-pressed={current}
      style={style}
      onClick={pick}
      onPointerEnter={() => setHover(true)}
      onPointerMove={(event) => {
        if (motion) setTilt(tileTilt(event.clientX, event.clientY, event.currentTarget.getBoundingClientRect()));
      }}
      onPointerLeave={() => {
        setHover(false);
        setTilt(null);
      }}
    >
      <span className="th-pic" aria-hidden="true">
        <span className="th-veil" />
        <span className="th-panel" />
        <PixelFill colors={tileShimmer(THEME_LOOKS[name].tile)} hover={hover} />
        <span className="th-glare" />
        {current && (
          <span className="th-check">
            <Glyph name="check" />
          </span>
        )}
      </span>
      <span className="th-label">{label}</span>
    </button>
  );
}
