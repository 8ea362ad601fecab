interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/**
 * A stand-in for some service methods whose answers the test gives, one call at a time: a method
 * with a fixed answer in `answers` answers at once, any other waits for `answer` or `fail`.
 */
export function scriptedService<T>(names: readonly string[]) {
  const calls: { command: string; args: unknown[] }[] = [];
  const pending = new Map<string, Pending[]>();
  const answers: Record<string, unknown> = {};
  const call =
    (command: string) =>
    (...args: unknown[]) => {
      calls.push({ command, args });
      if (command in answers) {
        const answer = answers[command];
        return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
      }
      return new Promise((resolve, reject) => {
        const list = pending.get(command) ?? [];
        list.push({ resolve, reject });
        pending.set(command, list);
      });
    };
  // The methods are named by the test, which also types them.
  const service = Object.fromEntries(names.map((name) => [name, call(name)])) as T;
  return {
    service,
    calls,
    answers,
    count: (command: string) => calls.filter((entry) => entry.command === command).length,
    /** Settles an open call of a command, the oldest by default. */
    answer(command: string, value: unknown, index = 0) {
      pending.get(command)?.splice(index, 1)[0]?.resolve(value);
    },
    fail(command: string, error: unknown = { code: "x", detail: null }) {
      pending.get(command)?.shift()?.reject(error);
    },
  };
}
