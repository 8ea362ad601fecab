// A feature's part of the page state: its own record beside the frame's keys, its operations, the
// events it handles and its hooks into the frame (sheets it holds open, shortcuts, preview
// switches). The provider composes the slices of every registered feature into one controller.
import type { ComponentType } from "react";
import type { EventHandlers, Service } from "../service/service";
import type { CheckReport, DirectoryPlan } from "../service/records/game";
import type { SessionSummary } from "../service/records/launch";
import type { BootSnapshot, Config, LanguageCode } from "../service/types";
import type { Translate } from "../texts/translate";
import type { Assets } from "../widgets/assets/assets";
import type { AppState, Change, GuideStep, KeyAction, ToastKind } from "./logic";
import type { PageId, SheetId } from "./nav";
import type { PortName, Ports, SignalName, Signals, Watched } from "./ports";
import type { PreviewSwitches } from "./switches";

/** The preview switches at start, with the samples their sheets show (outside the launcher only). */
export interface PreviewStart {
  switches: PreviewSwitches;
  /** A checked report for the repair sheets. */
  check?: CheckReport;
  /** A folder plan for the folder-change sheet. */
  plan?: DirectoryPlan;
  /** A crashed session for the crash sheet. */
  crash?: SessionSummary;
}

/** What the frame gives every slice. */
export interface FrameHost {
  /** The whole page state; a slice reads its own record through its SliceHost. */
  state: Watched<AppState>;
  change(next: Change): void;
  boot: BootSnapshot;
  assets: Assets;
  /** The service; the calls that read the stored settings wait for a pending save first. */
  service: Service;
  motion: boolean;
  /** The preview switch "still": no automatic sheets and no background polling. */
  still: boolean;
  scope: Window;
  /** The page's web storage, or null where there is none. */
  storage: Storage | null;
  switches: PreviewSwitches;
  preview: PreviewStart | undefined;
  /** Always in the current language. */
  t: Translate;
  language(): LanguageCode;
  toast(text: string, kind?: ToastKind): void;
  /** Shows a failure as an error toast; a cancellation the user asked for shows nothing. */
  showError(error: unknown): void;
  go(page: PageId): void;
  openSheet(sheet: SheetId): void;
  closeSheet(): void;
  setGuide(step: GuideStep | null): void;
  patchConfig(changes: Partial<Config>): void;
  /** Saves a pending settings change now. */
  flushSettings(): Promise<void>;
  /** Drops a pending settings change. */
  cancelSettings(): void;
  emit<K extends SignalName>(name: K, ...args: Signals[K]): void;
  on<K extends SignalName>(name: K, listener: (...args: Signals[K]) => void): () => void;
  /** Offers a port to other features; each port has one provider. */
  provide<K extends PortName>(name: K, port: Ports[K]): void;
  /** Another feature's port; ask for it when it is used, not while the slices are being made. */
  port<K extends PortName>(name: K): Ports[K];
}

/** The page state with a slice's own record under its key. */
export type WithSlice<K extends string, S> = AppState & { [P in K]: S };

export interface SliceHost<K extends string, S> extends FrameHost {
  get(): WithSlice<K, S>;
  /** Changes the slice's record and the frame's keys together, in one change. */
  update(next: (state: WithSlice<K, S>) => WithSlice<K, S>): void;
}

export interface SliceParts<Api> {
  /** The slice's operations, for its feature's components and for tests. */
  api: Api;
  /** The back end's events the slice follows; every slice with a handler gets each event, in order. */
  handlers?: Partial<EventHandlers>;
  /** Starts listening and background reads once the page is shown; returns what stops them. */
  mount?(): (() => void) | void;
  /** Whether the open sheet must stay open now. */
  holdsSheet?(): boolean;
  /** The open sheet is being closed by the user. */
  sheetClosing?(sheet: SheetId): void;
  /**
   * A shortcut: Escape with no sheet open, Ctrl+Enter, or a page key. True when the slice took an
   * Escape or a Ctrl+Enter; every slice hears a page key before the page changes.
   */
  shortcut?(action: NonNullable<KeyAction>): boolean;
  /** The preview switch "modal" at start; true when the slice showed it. */
  preview?(modal: string): boolean;
}

export interface SliceStart {
  boot: BootSnapshot;
  still: boolean;
  switches: PreviewSwitches;
}

export interface SliceDefinition<K extends string, S, Api> {
  key: K;
  /** The slice's record at start; a slice without one keeps nothing in the page state. */
  initial?(start: SliceStart): S;
  create(host: SliceHost<K, S>): SliceParts<Api>;
}

/** A slice as the provider composes it, whatever its record and operations. */
export interface SliceEntry {
  readonly key: string;
  initial?(start: SliceStart): unknown;
  start(frame: FrameHost): SliceParts<unknown>;
}

export interface Slice<K extends string, S, Api> extends SliceEntry {
  readonly key: K;
  start(frame: FrameHost): SliceParts<Api>;
  /** Never set: it carries the record's type for `useSlice` and the controller's `record`. */
  readonly record?: S;
}

export function defineSlice<K extends string, S = undefined, Api = Record<string, never>>(
  definition: SliceDefinition<K, S, Api>,
): Slice<K, S, Api> {
  const { key, initial, create } = definition;
  return {
    key,
    ...(initial === undefined ? {} : { initial }),
    start: (frame) =>
      create({
        ...frame,
        // The record under this key was set from `initial` when the store was made.
        get: () => frame.state.get() as WithSlice<K, S>,
        update: (next) => frame.change((state) => next(state as WithSlice<K, S>)),
      }),
  };
}

/** The places a feature's piece can take inside the frame or another feature's page. */
export const SLOTS = [
  "stage",
  "studio.controls",
  "studio.figure",
  "sidebar.account",
  "sidebar.studio",
  "game.directory",
  "game.repair",
  "about.channel",
  "home.notices",
  "home.news",
  "home.wardrobe",
] as const;

export type SlotName = (typeof SLOTS)[number];

/** What a feature brings to the page; the app lists every feature once. */
export interface Feature {
  slice?: SliceEntry;
  pages?: Partial<Record<PageId, ComponentType>>;
  sheets?: Partial<Record<SheetId, ComponentType>>;
  /** Pieces shown in places of the frame or of other features' pages. */
  slots?: Partial<Record<SlotName, ComponentType>>;
}
