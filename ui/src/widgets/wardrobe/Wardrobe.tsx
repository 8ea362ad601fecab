// The wardrobe's shared parts: the side panel's frame with its two tabs, sections of cards that
// slide to their new places, and the cards themselves with their tilt. The capes and the skins
// tabs fill them with their own cards.
import { useEffect, useLayoutEffect, useRef, type CSSProperties, type KeyboardEvent, type PointerEvent, type ReactNode, type RefObject } from "react";
import { isolate } from "../../texts/bidi";
import { Glyph, type GlyphName } from "../glyph/Glyph";
import { animate, useMotion } from "../motion/motion";
import { useModeFocus } from "../sheet/mode";
import { keyedRow, rowsProps } from "../sheet/rows";
import { tipProps } from "../tip/logic";
import { cardPointer } from "./logic";
import "./wardrobe.css";

export type WardrobeTab = "cape" | "skin";

export interface PanelFrameProps {
  /** The tab this panel belongs to; the panel shows only while the wardrobe is open on it. */
  tab: WardrobeTab;
  open: boolean;
  current: WardrobeTab;
  onTab(tab: WardrobeTab): void;
  onBack(): void;
  t(key: string, ...values: unknown[]): string;
  title: string;
  /** The account name and the status, joined. */
  subtitle: string;
  refresh: { onClick(): void; disabled: boolean; spinning: boolean };
  children: ReactNode;
  footer: ReactNode;
}

/** The panel: header, tabs, the tab's list and its footer. Inert while the wardrobe is closed. */
export function PanelFrame(props: PanelFrameProps) {
  const { tab, open, current, t } = props;
  const shown = open && current === tab;
  // A tab pressed in the other panel shows this one instead: the focus goes on to the same tab here.
  const tabs = useRef<HTMLDivElement>(null);
  const openBefore = useRef(open);
  useModeFocus(shown, {
    first: () => (openBefore.current ? (tabs.current?.querySelector<HTMLElement>(`[data-wardrobe-tab="${tab}"]`) ?? null) : null),
    back: () => null,
  });
  useLayoutEffect(() => {
    openBefore.current = open;
  }, [open]);
  return (
    <div className="studio-panel wardrobe-panel" data-tab={tab} hidden={!shown} inert={!open}>
      <header className="wd-head">
        {/* One back button at a time carries the id: the other tab's panel waits hidden. */}
        <button id={shown ? "capeBack" : undefined} type="button" className="b wd-back" onClick={props.onBack} {...tipProps(t("common.back"), { words: "name" })}>
          <Glyph name="caret" className="wd-back-caret" />
        </button>
        <div className="wd-heading">
          <h2 className="wd-title">{props.title}</h2>
          <div className="wd-sub">{props.subtitle}</div>
        </div>
        <button
          type="button"
          className="b wd-refresh"
          data-refresh={tab}
          onClick={props.refresh.onClick}
          disabled={props.refresh.disabled}
          {...tipProps(t("cape.refresh"), { words: "name" })}
        >
          <Glyph name="refresh" className={props.refresh.spinning ? "wd-spin" : undefined} />
        </button>
      </header>
      <div ref={tabs} className="wd-tabs" role="tablist">
        {(["cape", "skin"] as const).map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            className="wd-tab"
            data-wardrobe-tab={name}
            aria-selected={current === name}
            onClick={() => props.onTab(name)}
          >
            {t(name === "cape" ? "wardrobe.capes" : "wardrobe.skins")}
          </button>
        ))}
      </div>
      <div className="wd-body">{props.children}</div>
      <footer className="wd-foot">{props.footer}</footer>
    </div>
  );
}

/** A title, an optional aside and a grid of cards; moved cards slide from their old places. */
export function Section({ id, title, aside, children }: { id?: string; title: string; aside?: ReactNode; children: ReactNode }) {
  const grid = useRef<HTMLDivElement>(null);
  const places = useRef(new Map<string, { x: number; y: number }>());
  const motion = useMotion();
  useLayoutEffect(() => {
    const element = grid.current;
    if (!element) return;
    const next = new Map<string, { x: number; y: number }>();
    for (const card of element.querySelectorAll<HTMLElement>(":scope > [data-card]")) {
      const name = card.dataset.card ?? "";
      const box = card.getBoundingClientRect();
      const scale = card.offsetWidth > 0 ? box.width / card.offsetWidth : 1;
      const place = { x: box.left / scale, y: box.top / scale };
      next.set(name, place);
      const before = places.current.get(name);
      if (!motion || !before) continue;
      const dx = before.x - place.x;
      const dy = before.y - place.y;
      if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) continue;
      animate(card, [{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "none" }], {
        duration: 440,
        easing: "cubic-bezier(.2, .78, .2, 1)",
      });
    }
    places.current = next;
  });
  return (
    <section className="wd-section" id={id}>
      <div className="wd-sec-head">
        <h3>{title}</h3>
        {aside}
      </div>
      <div ref={grid} className="wd-grid" {...rowsProps}>
        {children}
      </div>
    </section>
  );
}

/** Tilt and glare follow the pointer while it moves over a card. */
function useTilt() {
  const motion = useMotion();
  const onPointerMove = (event: PointerEvent<HTMLElement>) => {
    if (!motion) return;
    const card = event.currentTarget;
    const picture = card.querySelector<HTMLElement>(".wd-pic");
    const box = card.getBoundingClientRect();
    const scale = card.offsetWidth > 0 ? box.width / card.offsetWidth : 1;
    const pictureBox = picture?.getBoundingClientRect() ?? box;
    const values = cardPointer(event.clientX, event.clientY, box, pictureBox, scale);
    card.style.setProperty("--mx", values.mx);
    card.style.setProperty("--my", values.my);
    card.style.setProperty("--px", values.px);
    card.style.setProperty("--py", values.py);
  };
  const onPointerLeave = (event: PointerEvent<HTMLElement>) => {
    for (const name of ["--mx", "--my", "--px", "--py"]) event.currentTarget.style.removeProperty(name);
  };
  return { onPointerMove, onPointerLeave };
}

export interface CardProps {
  /** The card's name among its section's cards, for sliding. */
  name: string;
  id?: string;
  data: Record<`data-${string}`, string>;
  label: string;
  pressed: boolean;
  dimmed?: boolean;
  /** What the worn mark says, when the card is worn. */
  worn?: string | null;
  tag?: string | null;
  index: number;
  picture: ReactNode;
  onClick(): void;
  onHover?(hovered: boolean): void;
}

/** A card of a cape or skin: its picture, its name (from outside, isolated; its tip too, as the card may cut it), a tag and the worn mark. */
export function Card(props: CardProps) {
  const tilt = useTilt();
  return (
    <button
      type="button"
      id={props.id}
      className={`wd-card${props.dimmed ? " dim" : ""}`}
      data-card={props.name}
      {...keyedRow(props.name)}
      {...props.data}
      {...tipProps(props.label, { words: "repeat" })}
      aria-pressed={props.pressed}
      style={{ "--i": props.index } as CSSProperties}
      onClick={props.onClick}
      onPointerEnter={() => props.onHover?.(true)}
      onPointerMove={tilt.onPointerMove}
      onPointerLeave={(event) => {
        tilt.onPointerLeave(event);
        props.onHover?.(false);
      }}
    >
      <span className="wd-pic">{props.picture}</span>
      <span className="wd-name">{isolate(props.label)}</span>
      {props.tag && <span className="wd-tag">{props.tag}</span>}
      {props.worn && (
        <span className="wd-worn" role="img" {...tipProps(props.worn, { words: "name" })}>
          <Glyph name="check" />
        </span>
      )}
    </button>
  );
}

export interface AddCardProps {
  name: string;
  id?: string;
  label: string;
  hint: string;
  glyph: GlyphName;
  index: number;
  /** A closed card shows itself but does nothing. */
  closed?: boolean;
  disabled?: boolean;
  onClick?(): void;
}

/** An empty picture frame with a glyph: adds something, or says why nothing can be added. */
export function AddCard(props: AddCardProps) {
  return (
    <button
      type="button"
      id={props.id}
      className={`wd-card wd-add${props.closed ? " closed" : ""}`}
      data-card={props.name}
      {...tipProps(props.hint)}
      aria-disabled={props.closed || undefined}
      disabled={props.disabled}
      style={{ "--i": props.index } as CSSProperties}
      onClick={props.closed ? undefined : props.onClick}
    >
      <span className="wd-pic">
        <Glyph name={props.glyph} />
      </span>
      <span className="wd-name">{props.label}</span>
    </button>
  );
}

/**
 * A name drawn one grapheme per element, for the editor's title. The elements are blocks of their
 * own, which the name's own direction orders.
 */
export function Letters({ text }: { text: string }) {
  const shown = isolate(text);
  const segments =
    typeof Intl.Segmenter === "function"
      ? [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(shown)].map((part) => part.segment)
      : [...shown];
  return (
    <span className="wd-letters" dir="auto" aria-label={shown}>
      {segments.map((letter, i) => (
        <span key={i} aria-hidden="true" style={{ "--l": i } as CSSProperties}>
          {letter}
        </span>
      ))}
    </span>
  );
}

/** The wardrobe's file pickers: a hidden input the buttons click. */
export function FilePicker({ id, accept, onFile, pickerRef }: { id: string; accept: string; onFile(file: File): void; pickerRef: RefObject<HTMLInputElement | null> }) {
  return (
    <input
      ref={pickerRef}
      id={id}
      type="file"
      accept={accept}
      hidden
      onChange={(event) => {
        const file = event.currentTarget.files?.[0];
        event.currentTarget.value = "";
        if (file) onFile(file);
      }}
    />
  );
}

/** A key pressed while text is being composed belongs to the input method. */
export const isComposing = (event: KeyboardEvent) => event.nativeEvent.isComposing || event.keyCode === 229;

/** The keys of a rename field: Enter commits, Escape cancels and goes no further. */
export function renameKeys(event: KeyboardEvent<HTMLInputElement>, commit: (text: string) => void, cancel: () => void): void {
  if (isComposing(event)) return;
  if (event.key === "Enter") {
    event.preventDefault();
    commit(event.currentTarget.value);
  } else if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    cancel();
  }
}

export interface RenameFieldProps {
  id: string;
  maxLength: number;
  label: string;
  value: string;
  disabled: boolean;
  /** A result of false (or a promise of it) leaves the field open for another try. */
  onCommit(text: string): unknown;
  onCancel(): void;
}

/** The field that renames a cape or a skin: filled and selected; Enter or leaving it commits. */
export function RenameField(props: RenameFieldProps) {
  const input = useRef<HTMLInputElement>(null);
  // Enter, Escape and leaving the field each end it; only the first counts.
  const ended = useRef(false);
  const commit = (text: string) => {
    if (ended.current) return;
    ended.current = true;
    void Promise.resolve(props.onCommit(text)).then((result) => {
      if (result === false) ended.current = false;
    });
  };
  const cancel = () => {
    if (ended.current) return;
    ended.current = true;
    props.onCancel();
  };
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  return (
    <input
      ref={input}
      id={props.id}
      maxLength={props.maxLength}
      aria-label={props.label}
      defaultValue={props.value}
      disabled={props.disabled}
      onBlur={(event) => commit(event.currentTarget.value)}
      onKeyDown={(event) => renameKeys(event, commit, cancel)}
    />
  );
}
