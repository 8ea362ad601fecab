import { useEffect, useRef, useState } from "react";
import { useStore } from "../../state/store";
import { Glyph } from "../glyph/Glyph";
import { createBusyNames } from "./busy";
import { dragKind, useDragKind } from "./dragKind";
import { busyTitle, carriesFiles, dragKindOver } from "./logic";
import { decodedPictureSize, routeDrop, type DropActions } from "./router";
import { publishTracksAdded } from "./tracksAdded";

export type DropZoneActions = Omit<DropActions, "busy" | "events" | "pictureSize" | "tracksAdded"> &
  Partial<Pick<DropActions, "pictureSize">>;

/** The window-wide drop router and its overlay; mounted once in the page's layout. */
export function DropZone({ actions }: { actions: DropZoneActions }) {
  const [busy] = useState(createBusyNames);
  const busyName = useStore(busy.shown);
  const kind = useDragKind();
  const latest = useRef(actions);
  latest.current = actions;

  useEffect(() => {
    const onOver = (event: DragEvent) => {
      const transfer = event.dataTransfer;
      if (!transfer || !carriesFiles(Array.from(transfer.types))) return;
      event.preventDefault();
      transfer.dropEffect = "copy";
      dragKind.set(dragKindOver(Array.from(transfer.items ?? []), latest.current.studio().open));
    };
    const onLeave = (event: DragEvent) => {
      // No element being entered: the pointer left the window.
      if (event.relatedTarget === null) dragKind.set("none");
    };
    const onDrop = (event: DragEvent) => {
      event.preventDefault();
      dragKind.set("none");
      const files = Array.from(event.dataTransfer?.files ?? []);
      if (files.length === 0) return;
      const current = latest.current;
      routeDrop(files, {
        ...current,
        busy,
        events: window,
        pictureSize: current.pictureSize ?? decodedPictureSize,
        tracksAdded: publishTracksAdded,
      }).catch((error: unknown) => latest.current.showError(error));
    };
    window.addEventListener("dragover", onOver);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("drop", onDrop);
    return () => {
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("drop", onDrop);
    };
  }, [busy]);

  const on = kind === "window";
  const isBusy = busyName !== null;
  const { t } = actions;
  const className = ["drop-zone", on && "on", isBusy && "busy"].filter(Boolean).join(" ");
  return (
    <div className={className} aria-hidden={!(on || isBusy)} role="status">
      <div className="drop-card">
        <Glyph name={isBusy ? "refresh" : "download"} className={isBusy ? "spin" : undefined} />
        <strong className="drop-title">{isBusy ? t("drop.installing", busyTitle(busyName)) : t("drop.title")}</strong>
        {!isBusy && <span className="drop-hint">{t("drop.hint")}</span>}
      </div>
    </div>
  );
}
