// A cape's card in the wardrobe: its front face cut from the picture, played while the card is
// picked or hovered when the cape is animated.
import { useEffect, useState } from "react";
import type { CapeItem } from "../../service/records/capes";
import { Card } from "../../widgets/wardrobe/Wardrobe";
import { Glyph } from "../../widgets/glyph/Glyph";
import { useMotion } from "../../widgets/motion/motion";
import { cardFrames, type CutPicture } from "./cardPicture";
import { DRAFT_KEY, pictureKey } from "./logic";

type PictureState = { kind: "waiting" } | { kind: "failed" } | { kind: "ready"; picture: CutPicture };

/** The card picture of an item, through the shared picture requests. */
export function useCardPicture(item: CapeItem, capeImage: (item: CapeItem) => Promise<string | null>): PictureState {
  const [state, setState] = useState<PictureState>({ kind: "waiting" });
  const key = pictureKey(item);
  useEffect(() => {
    if (!item.hasImage) {
      setState({ kind: "failed" });
      return;
    }
    let live = true;
    setState({ kind: "waiting" });
    capeImage(item)
      .then((src) => (src === null ? null : cardFrames(key, src, item.animation)))
      .then(
        (picture) => live && setState(picture === null ? { kind: "failed" } : { kind: "ready", picture }),
        () => live && setState({ kind: "failed" }),
      );
    return () => {
      live = false;
    };
    // A new key, version or picture flag is a new picture.
  }, [key, item.hasImage]);
  return state;
}

/** Steps through the frames by their delays while playing; otherwise the first frame. */
function useFrame(count: number, delays: readonly number[], playing: boolean): number {
  const [frame, setFrame] = useState(0);
  useEffect(() => {
    if (!playing || count < 2) {
      setFrame(0);
      return;
    }
    let at = 0;
    let timer: ReturnType<typeof setTimeout>;
    const step = () => {
      timer = setTimeout(() => {
        at = (at + 1) % count;
        setFrame(at);
        step();
      }, (delays[at] ?? 10) * 10);
    };
    step();
    return () => clearTimeout(timer);
  }, [playing, count, delays]);
  return frame;
}

export interface CapeCardProps {
  item: CapeItem;
  label: string;
  tag: string | null;
  pressed: boolean;
  worn: string | null;
  index: number;
  capeImage(item: CapeItem): Promise<string | null>;
  onPick(): void;
}

export function CapeCard({ item, label, tag, pressed, worn, index, capeImage, onPick }: CapeCardProps) {
  const motion = useMotion();
  const [hovered, setHovered] = useState(false);
  const picture = useCardPicture(item, capeImage);
  const frames = picture.kind === "ready" ? picture.picture.frames : [];
  const frame = useFrame(frames.length, item.animation?.delays ?? [], motion && (pressed || hovered) && item.animation !== null);
  const draft = item.key === DRAFT_KEY;
  const pictureState = !item.hasImage && item.blocked ? "blocked" : picture.kind === "waiting" && item.hasImage ? "waiting" : picture.kind === "ready" ? "ready" : "empty";
  return (
    <Card
      name={item.key}
      data={{ "data-cape": item.key }}
      label={label}
      pressed={pressed}
      dimmed={!draft && item.hasImage && !item.wearable}
      worn={worn}
      tag={tag}
      index={index}
      onClick={onPick}
      onHover={setHovered}
      picture={
        <span className="wd-pic-in" data-state={pictureState}>
          {picture.kind === "ready" && (
            <img className={picture.picture.crisp ? "crisp" : undefined} src={frames[frame]} alt="" draggable={false} data-frame={frame} />
          )}
          {pictureState === "blocked" && <Glyph name="xCircle" />}
          {picture.kind === "ready" && !draft && !item.wearable && (
            <span className="wd-mark">
              <Glyph name="lock" />
            </span>
          )}
          {item.group === "animated" && !item.hasImage && !item.blocked && <Glyph name="plus" />}
        </span>
      }
    />
  );
}
