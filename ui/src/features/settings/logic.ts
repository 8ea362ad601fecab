import type { Translate } from "../../texts/translate";

type Rgb = readonly [number, number, number];

/** The pointer's offset from a tile's centre as −0.5..0.5 on each axis, three decimals. */
export function tileTilt(x: number, y: number, box: { left: number; top: number; width: number; height: number }) {
  const clamp = (value: number) => Math.min(Math.max(value, -0.5), 0.5);
  const tx = box.width > 0 ? clamp((x - box.left) / box.width - 0.5) : 0;
  const ty = box.height > 0 ? clamp((y - box.top) / box.height - 0.5) : 0;
  return { tx: tx.toFixed(3), ty: ty.toFixed(3) };
}

/** A colour moved the given share of the way to white. */
export function lighten([r, g, b]: Rgb, share: number): string {
  const toWhite = (channel: number) => Math.round(channel + (255 - channel) * share);
  return `rgb(${toWhite(r)} ${toWhite(g)} ${toWhite(b)})`;
}

/** The shimmer of a theme tile: white, the tile colour lightened 55% and the accent mint. */
export function tileShimmer(tile: Rgb): string[] {
  return ["#ffffff", lighten(tile, 0.55), "#8fe9b0"];
}

/** The website-scene switch's hint: what is showing now, unless an own picture replaces it. */
export function siteSceneHint(t: Translate, caption: string | null, ownPhoto: boolean): string {
  return caption !== null && !ownPhoto ? t("scene.now", caption) : t("scene.siteHint");
}

export const GLASS_RANGE = { min: 0, max: 200, step: 10 } as const;
