import { createStore } from "../../state/store";

/**
 * The name shown while dropped files are being added. Drops run in parallel, so each holds its own
 * entry and the overlay shows the latest one still running, not whichever finished last.
 */
export function createBusyNames() {
  const shown = createStore<string | null>(null);
  const running: { name: string }[] = [];
  const refresh = () => shown.set(running.at(-1)?.name ?? null);
  return {
    shown,
    begin(name: string) {
      const entry = { name };
      running.push(entry);
      refresh();
      return {
        rename(next: string) {
          entry.name = next;
          refresh();
        },
        end() {
          const index = running.indexOf(entry);
          if (index >= 0) running.splice(index, 1);
          refresh();
        },
      };
    },
  };
}

export type BusyNames = ReturnType<typeof createBusyNames>;
