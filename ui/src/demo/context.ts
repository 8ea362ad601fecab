// What every part of the demo shares: the preview switches, its state in memory, the handlers it
// plays events through, and timers for its simulated delays and timelines.
import type { EventHandlers } from "../service/service";
import type { AccountsView } from "../service/records/accounts";
import type { MusicEvent } from "../service/records/media";
import type { AppError, Config } from "../service/types";
import type { PreviewSwitches } from "../state/switches";
import type { Assets } from "../widgets/assets/assets";

export interface DemoState {
  config: Config;
  accounts: AccountsView;
  gameRoot: string;
  /** Whether the community site account is linked. */
  linked: boolean;
}

export interface DemoContext {
  switches: PreviewSwitches;
  assets: Pick<Assets, "defaultSkin" | "defaultHead">;
  state: DemoState;
  /** The handlers given to subscribe; null until then. */
  handlers(): EventHandlers | null;
  music(event: MusicEvent): void;
  /** Answers after a simulated delay. */
  reply<T>(ms: number, value: T | (() => T)): Promise<T>;
  /**
   * Answers a file dialog after a simulated delay: with what the player chose, or null as when the
   * dialog was closed (the switch "dialogs=cancel"). The browser's console tells which, as a
   * desktop would show the dialog.
   */
  dialog<T>(ms: number, title: string, chosen: T | (() => T)): Promise<T | null>;
  /** Refuses after a simulated delay with an error value. */
  refuse(ms: number, code: string, detail?: string | null): Promise<never>;
  /** Plays steps at times from now, as one timeline that cancel() stops. */
  play(timeline: string, steps: readonly (readonly [number, () => void])[]): void;
  cancel(timeline: string): boolean;
  running(timeline: string): boolean;
  uuid(): string;
  now(): number;
}

export function appError(code: string, detail: string | null = null): AppError {
  return { code, detail };
}

export function createDemoContext(options: {
  switches: PreviewSwitches;
  assets: Pick<Assets, "defaultSkin" | "defaultHead">;
  state: DemoState;
}): DemoContext & { setHandlers(handlers: EventHandlers): void; addMusic(handler: (event: MusicEvent) => void): () => void } {
  let handlers: EventHandlers | null = null;
  const musicHandlers = new Set<(event: MusicEvent) => void>();
  const timelines = new Map<string, ReturnType<typeof setTimeout>[]>();
  const resolveValue = <T>(value: T | (() => T)): T => (typeof value === "function" ? (value as () => T)() : value);

  const context = {
    ...options,
    handlers: () => handlers,
    setHandlers: (next: EventHandlers) => {
      handlers = next;
    },
    music: (event: MusicEvent) => musicHandlers.forEach((handler) => handler(event)),
    addMusic: (handler: (event: MusicEvent) => void) => {
      musicHandlers.add(handler);
      return () => void musicHandlers.delete(handler);
    },
    reply: <T>(ms: number, value: T | (() => T)): Promise<T> =>
      ms <= 0
        ? Promise.resolve().then(() => resolveValue(value))
        : new Promise<T>((resolve, reject) =>
            setTimeout(() => {
              try {
                resolve(resolveValue(value));
              } catch (error) {
                reject(error);
              }
            }, ms),
          ),
    dialog: <T>(ms: number, title: string, chosen: T | (() => T)): Promise<T | null> => {
      const cancelled = options.switches.dialogs === "cancel";
      console.info(`demo: the file dialog "${title}" ${cancelled ? "was cancelled" : "chose a file"}`);
      return context.reply<T | null>(ms, cancelled ? null : chosen);
    },
    refuse: (ms: number, code: string, detail: string | null = null): Promise<never> =>
      new Promise<never>((_resolve, reject) => setTimeout(() => reject(appError(code, detail)), Math.max(0, ms))),
    play: (timeline: string, steps: readonly (readonly [number, () => void])[]) => {
      context.cancel(timeline);
      const last = Math.max(0, ...steps.map(([at]) => at));
      const timers = steps.map(([at, step]) =>
        setTimeout(() => {
          if (at === last) timelines.delete(timeline);
          step();
        }, at),
      );
      timelines.set(timeline, timers);
    },
    cancel: (timeline: string) => {
      const timers = timelines.get(timeline);
      if (!timers) return false;
      timers.forEach((timer) => clearTimeout(timer));
      timelines.delete(timeline);
      return true;
    },
    running: (timeline: string) => timelines.has(timeline),
    uuid: () => crypto.randomUUID(),
    now: () => Date.now(),
  };
  return context;
}
