import type { Service } from "../../service/service";
import type { Track } from "../../service/records/media";
import type { Translate } from "../../texts/translate";
import type { BusyNames } from "./busy";
import { PICTURE_LIMIT, isGif, pictureTarget, planDrop, withoutExtension } from "./logic";

export type StudioTab = "skin" | "cape";

/** What the drop router needs of the page; the central state provides it. */
export interface DropActions {
  t: Translate;
  service: Pick<Service, "musicAdd" | "installPack">;
  toast(text: string, kind?: "info" | "error"): void;
  showError(error: unknown): void;
  /** The wardrobe: whether it is open and on which tab. */
  studio(): { open: boolean; tab: StudioTab };
  /** Switches the wardrobe to a tab and opens it. */
  openStudio(tab: StudioTab): void;
  addSkin(file: File): unknown;
  draftCape(file: File): unknown;
  go(page: string): void;
  tracksAdded(tracks: Track[]): void;
  /** The picture's size; rejects when it cannot be decoded. */
  pictureSize(file: File): Promise<{ width: number; height: number }>;
  busy: BusyNames;
  /** Where "zorv:pack-installed" is announced. */
  events: EventTarget;
}

/**
 * Handles the files of one drop. Files are handed to the service as they are: the service checks
 * each against its size limit before sending it, and then streams it, never reading it whole.
 */
export async function routeDrop(files: readonly File[], actions: DropActions): Promise<void> {
  const plan = planDrop(files);
  if (plan.kind === "nothing") return;
  if (plan.kind === "songs") return addSongs(plan.files, actions);
  // The rest of the drop was refused.
  if (plan.several) actions.toast(actions.t("drop.oneAtATime"), "error");
  if (plan.kind === "picture") return placePicture(plan.file, actions);
  if (plan.kind === "zip") return installPack(plan.file, actions);
  actions.toast(actions.t("drop.unknown"), "error");
}

async function addSongs(files: File[], actions: DropActions): Promise<void> {
  const added: Track[] = [];
  const busy = actions.busy.begin(files[0]?.name ?? "");
  try {
    for (const file of files) {
      busy.rename(file.name);
      try {
        added.push(await actions.service.musicAdd(file));
      } catch (error) {
        actions.showError(error);
      }
    }
  } finally {
    busy.end();
  }
  if (added.length === 0) return;
  actions.tracksAdded(added);
  const [only] = added;
  actions.toast(added.length === 1 && only ? actions.t("music.added", only.name) : actions.t("music.addedSome", added.length));
  actions.go("music");
}

async function placePicture(file: File, actions: DropActions): Promise<void> {
  const studio = actions.studio();
  if (studio.open) {
    if (studio.tab === "skin") await actions.addSkin(file);
    else await actions.draftCape(file);
    return;
  }
  if (isGif(file)) {
    actions.openStudio("cape");
    await actions.draftCape(file);
    return;
  }
  if (file.size > PICTURE_LIMIT) {
    actions.showError({ code: "cape.png.tooLarge", detail: null });
    return;
  }
  const size = await actions.pictureSize(file).catch(() => null);
  const target = size ? pictureTarget(size.width, size.height) : null;
  if (target === null) {
    actions.toast(actions.t("drop.unknown"), "error");
    return;
  }
  actions.openStudio(target);
  if (target === "skin") await actions.addSkin(file);
  else await actions.draftCape(file);
}

async function installPack(file: File, actions: DropActions): Promise<void> {
  const busy = actions.busy.begin(file.name);
  try {
    const installed = await actions.service.installPack(file);
    const shown = withoutExtension(installed.name, /\.zip$/i);
    const key = installed.kind === "shaderPack" ? "drop.shaderInstalled" : "drop.packInstalled";
    actions.toast(actions.t(key, shown));
    if (installed.kind === "resourcePack") {
      actions.events.dispatchEvent(new CustomEvent("zorv:pack-installed", { detail: installed.name }));
    }
  } catch (error) {
    actions.showError(error);
  } finally {
    busy.end();
  }
}

/** The picture's size as the web view decodes it. */
export async function decodedPictureSize(file: File): Promise<{ width: number; height: number }> {
  const bitmap = await createImageBitmap(file);
  const size = { width: bitmap.width, height: bitmap.height };
  bitmap.close();
  return size;
}
