import type { Config } from "../service/types";

export const SETTINGS_SAVE_DELAY = 300;

export interface SettingsSaver {
  /** (Re)starts the wait; when it ends, the whole record as it is then is saved. */
  schedule(): void;
  /** Saves a waiting change at once and resolves when every save sent so far has been answered. */
  flush(): Promise<void>;
  /** Drops a waiting change. */
  cancel(): void;
}

export interface SettingsSaverOptions {
  current(): Config;
  save(config: Config): Promise<unknown>;
  /** A failed save; the page shows it. */
  failed(error: unknown): void;
  delay?: number;
}

/**
 * Saves the settings a short while after the last change, so a slider drag sends one record. The
 * page flushes it before anything that reads the stored settings (a launch) and before the window
 * goes away, so no change is lost or arrives late.
 */
export function createSettingsSaver(options: SettingsSaverOptions): SettingsSaver {
  const delay = options.delay ?? SETTINGS_SAVE_DELAY;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let inFlight: Promise<void> = Promise.resolve();

  const saveNow = () => {
    timer = null;
    const sent = options.save(options.current()).then(
      () => undefined,
      (error: unknown) => options.failed(error),
    );
    // Saves are answered in order; waiting on the last one waits on all.
    inFlight = inFlight.then(() => sent);
  };

  return {
    schedule() {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(saveNow, delay);
    },
    flush() {
      if (timer !== null) {
        clearTimeout(timer);
        saveNow();
      }
      return inFlight;
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
