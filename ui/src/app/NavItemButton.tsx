import type { Ref } from "react";
import { useApp } from "../state/provider";
import type { NavItem } from "../state/nav";
import { Tile } from "../widgets/decor/Decor";
import { FOCUS_HOME } from "../widgets/sheet/modal";
import { tipProps } from "../widgets/tip/logic";

export interface NavItemButtonProps {
  item: NavItem;
  ref?: Ref<HTMLButtonElement>;
  /** Rows of a folded group leave the keyboard order and the accessibility tree. */
  folded?: boolean;
}

export function NavItemButton({ item, ref, folded = false }: NavItemButtonProps) {
  const { t, page, go, layout } = useApp();
  const shortcut = layout.shortcutText(item.page);
  const current = item.page === page;
  return (
    <button
      ref={ref}
      type="button"
      className={current ? "item on" : "item"}
      data-go={item.page}
      aria-current={current ? "page" : undefined}
      {...(current && !folded && { [FOCUS_HOME]: "" })}
      {...tipProps(shortcut === null ? null : t("shortcut.hint", shortcut), { side: "end" })}
      inert={folded}
      aria-hidden={folded || undefined}
      onClick={() => go(item.page)}
    >
      <Tile glyph={item.glyph} background={item.tile} />
      <span className="item-label">{t(item.label)}</span>
    </button>
  );
}
