import type { RawBody, ShellBridge, ShellWindow } from "../service/bridge";

export type RecordedCall =
  | { kind: "invoke"; command: string; args: Record<string, unknown> | undefined }
  | { kind: "raw"; command: string; body: RawBody; headers: Record<string, string> | undefined }
  | { kind: "bytes"; command: string; args: Record<string, unknown> | undefined };

export interface RecordingBridge extends ShellBridge {
  calls: RecordedCall[];
  /** Answers every call; by default null (and empty bytes). */
  answer: (call: RecordedCall) => Promise<unknown>;
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
}

/**
 * Answers by command for `RecordingBridge.answer`: each gets the call's arguments and gives the
 * reply, a promise of it, or throws the error value the call rejects with. Other commands get the
 * bridge's default answer.
 */
export type AnswerScript = Record<string, (args: Record<string, unknown>) => unknown>;

export function scriptedAnswers(script: AnswerScript): RecordingBridge["answer"] {
  return (call) => {
    const answer = script[call.command];
    if (!answer) return Promise.resolve(call.kind === "bytes" ? new ArrayBuffer(0) : null);
    try {
      return Promise.resolve(answer(call.kind === "raw" ? {} : (call.args ?? {})));
    } catch (error) {
      return Promise.reject(error);
    }
  };
}

/** A bridge that records what the page sends and lets a test push events. */
export function recordingBridge(): RecordingBridge {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const noop = () => Promise.resolve();
  const window: ShellWindow = {
    show: noop,
    minimize: noop,
    toggleMaximize: noop,
    close: noop,
    startDragging: noop,
    isMaximized: () => Promise.resolve(false),
    isFocused: () => Promise.resolve(true),
    onStateChanged: () => () => {},
  };
  const bridge: RecordingBridge = {
    calls: [],
    answer: (call) => Promise.resolve(call.kind === "bytes" ? new ArrayBuffer(0) : null),
    invoke(command, args) {
      const call: RecordedCall = { kind: "invoke", command, args };
      bridge.calls.push(call);
      return bridge.answer(call);
    },
    invokeRaw(command, body, headers) {
      const call: RecordedCall = { kind: "raw", command, body, headers };
      bridge.calls.push(call);
      return bridge.answer(call);
    },
    invokeBytes(command, args) {
      const call: RecordedCall = { kind: "bytes", command, args };
      bridge.calls.push(call);
      return bridge.answer(call) as Promise<ArrayBuffer>;
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    emit(event, payload = null) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    window,
  };
  return bridge;
}
