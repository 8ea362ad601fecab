import { createStore, useStore } from "../../state/store";
import type { DragKind } from "./logic";

/** The page-wide drag kind, set by the drop router; the overlay and the wardrobe's drop target read it. */
export const dragKind = createStore<DragKind>("none");

export function useDragKind(): DragKind {
  return useStore(dragKind);
}
