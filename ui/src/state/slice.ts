// A feature's part of the page state: its own record beside the frame's keys, its operations, the
// events it handles and its hooks into the frame (sheets it holds open, shortcuts, preview
// switches). The provider composes the slices of every registered feature into one controller.
import type { ComponentType } from "react";
import type { EventHandlers, Service } from "../service/service";
import type { BootSnapshot, Config, LanguageCode } from "../service/types";
import type { Translate } from "../texts/translate";
import type { Assets } from "../widgets/assets/assets";
import type { AppState, Change, GuideStep, KeyAction, ToastKind } from "./logic";
import type { PageDeclaration, PageId, PageMap, SheetDeclaration, SheetId } from "./nav";
import type { PortName, Ports, SignalName, Signals, Watched } from "./ports";
import type { PreviewSwitches } from "./switches";

/**
 * The samples the preview switch "modal" shows in the features' sheets, by name; a feature whose
 * sheet needs one declares it here from its own folder (a module augmentation, as in ports.ts).
 */
export interface PreviewSamples {}

/** The preview switches at start, with the samples their sheets show (outside the launcher only). */
export type PreviewStart = { switches: PreviewSwitches } & Partial<PreviewSamples>;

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
  /** The pages, sheets and shortcuts every feature declares. */
  layout: PageMap;
  /** Always in the current language. */
  t: Translate;
  language(): LanguageCode;
  toast(text: string, kind?: ToastKind): void;
  /** Shows a failure as an error toast; a cancellation the user asked for shows nothing. */
  showError(error: unknown): void;
  /** Opens an address in the desktop's browser; a refusal shows as an error toast. */
  openUrl(url: string): Promise<void>;
  go(page: PageId): void;
  /** Opens a sheet the player asked for; a sheet that opened by itself waits for it to close. */
  openSheet(sheet: SheetId): void;
  /**
   * Opens a sheet by itself (an update, an announcement): at once when no sheet is open, else once
   * none is, while `wanted` still holds.
   */
  offerSheet(sheet: SheetId, wanted?: () => boolean): void;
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
  handlers?: EventHandlers;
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

/**
 * The places a feature's piece can take, by name: the frame's places here, a feature's places on
 * its own pages declared from its folder (a module augmentation, as in ports.ts).
 */
export interface Slots {
  stage: true;
  "studio.controls": true;
  "sidebar.account": true;
  "sidebar.studio": true;
}

export type SlotName = keyof Slots & string;

/** What a feature brings to the page; the app lists every feature once. */
export interface Feature {
  slice?: SliceEntry;
  /** Its pages, by the ids it declares into `Pages` of nav.ts. */
  pages?: { [P in PageId]?: PageDeclaration };
  /** Its sheets, by the ids it declares into `Sheets` of nav.ts. */
  sheets?: { [S in SheetId]?: SheetDeclaration };
  /** Pieces shown in places of the frame or of other features' pages. */
  slots?: { [S in SlotName]?: ComponentType };
}
