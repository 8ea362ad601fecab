import { useEffect, useRef } from "react";
import { useApp } from "../../state/provider";
import { drawFrame, drawModelIcon, frameNow, type Look } from "./preview/pictures";
import { swordOf, type PreviewView, type SheetEntry, type Tier } from "./preview/scene";
import { tipProps } from "../../widgets/tip/logic";

interface PackGlyphProps {
  look: Look;
  model?: string | undefined;
  picture?: string | undefined;
  size: number;
  live?: boolean;
  /** What the icon shows, for assistive technology; none for an icon beside its own words. */
  label?: string;
}

/** A model's or picture's flat icon on a small canvas; animated pictures move while live. */
export function PackGlyph({ look, model, picture, size, live = false, label }: PackGlyphProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current;
    const context = element?.getContext("2d");
    if (!element || !context) return;
    const pixels = Math.round(size * Math.min(window.devicePixelRatio || 1, 2));
    element.width = element.height = pixels;
    const sprite = picture === undefined ? undefined : look.sprites.get(picture);
    const draw = () => {
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, pixels, pixels);
      context.imageSmoothingEnabled = false;
      context.setTransform(pixels / 16, 0, 0, pixels / 16, 0, 0);
      if (sprite) drawFrame(context, sprite, frameNow(sprite, live), 0, 0, 16, 16);
      else drawModelIcon(context, look, model === undefined ? undefined : look.models.get(model), 0, 0);
    };
    draw();
    const still = typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    if (!live || still || !sprite || sprite.frames.length <= 1) return;
    const timer = window.setInterval(draw, 50);
    return () => window.clearInterval(timer);
  }, [look, model, picture, size, live]);
  // No title: inside the fold's tab the toolkit would show it over the tab.
  const named = label === undefined ? { "aria-hidden": true } : { role: "img", "aria-label": label };
  return <canvas ref={canvas} className="pack-glyph" style={{ width: size, height: size }} {...named} />;
}

/** Whether any picture of a sheet entry comes from the pack. */
export function entryChanged(look: Look, entry: SheetEntry): boolean {
  const fromPack = (name: string | undefined) => name !== undefined && look.sprites.get(name)?.fromPack === true;
  if (entry.picture !== undefined) return fromPack(entry.picture);
  const model = entry.model === undefined ? undefined : look.models.get(entry.model);
  if (!model) return false;
  if (model.generated) return fromPack(model.textures.layer0) || fromPack(model.textures.layer1);
  return model.elements.some((element) => Object.values(element.faces).some((face) => fromPack(face.texture ?? undefined)));
}

function entryTitle(look: Look, entry: SheetEntry): string {
  if (entry.picture !== undefined) return entry.picture;
  const model = entry.model === undefined ? undefined : look.models.get(entry.model);
  return model?.textures.layer0 ?? model?.elements[0]?.faces.up?.texture ?? entry.model ?? "";
}

export function PackTile({ look, entry, marked }: { look: Look; entry: SheetEntry; marked: boolean }) {
  const changed = marked && entryChanged(look, entry);
  return (
    <div className={changed ? "pack-tile changed" : "pack-tile"} {...tipProps(entryTitle(look, entry))}>
      <PackGlyph look={look} model={entry.model} picture={entry.picture} size={40} />
    </div>
  );
}

export function PreviewSummary({ look, view, tier, burning, live }: { look: Look | null; view: PreviewView; tier: Tier; burning: boolean; live: boolean }) {
  const { t } = useApp();
  const tierWord = t(`packs.tier.${tier}`);
  return (
    <>
      <span className="fold-word">{t(`packs.view.${view}`)}</span>
      {look ? <PackGlyph look={look} model={swordOf(tier)} size={18} label={tierWord} /> : <span className="fold-word">{tierWord}</span>}
      {burning &&
        (look ? (
          <PackGlyph look={look} picture="blocks/fire_layer_0" size={18} live={live} label={t("packs.burning")} />
        ) : (
          <span className="fold-word">{t("packs.burning")}</span>
        ))}
    </>
  );
}
