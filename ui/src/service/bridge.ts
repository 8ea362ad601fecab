// The transport the shell injects at document start into its main web view. Only the service
// module talks to it.

export type RawBody = Blob | ArrayBuffer | Uint8Array;

export interface WindowState {
  maximized: boolean;
  focused: boolean;
}

export interface ShellWindow {
  show(): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  isMaximized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  onStateChanged(handler: (state: WindowState) => void): () => void;
}

export interface ShellBridge {
  /** Resolves with the reply (null for none); rejects with an AppError object or the shell's refusal text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** A raw-body command: the body is streamed unchanged, with extra headers such as "x-name". */
  invokeRaw(command: string, body: RawBody, headers?: Record<string, string>): Promise<unknown>;
  /** A command whose reply is raw bytes. */
  invokeBytes(command: string, args?: Record<string, unknown>): Promise<ArrayBuffer>;
  /** Events arrive in emission order. Returns the function that stops listening. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  window: ShellWindow;
}

declare global {
  interface Window {
    __zorvShell?: ShellBridge;
  }
}

/** The shell's bridge, or null when the page runs in a plain browser. */
export function findShellBridge(scope: Window = window): ShellBridge | null {
  return scope.__zorvShell ?? null;
}
