import type { ShellBridge, ShellWindow } from "./bridge";

/** The main window's operations; like commands, they reach the shell only through this module. */
export type ShellWindowControls = Omit<ShellWindow, "isFocused">;

const nothing = () => Promise.resolve();

/** The window controls of the shell, or controls that do nothing in a plain browser. */
export function createShellWindow(bridge: ShellBridge | null): ShellWindowControls {
  if (bridge === null) {
    return {
      show: nothing,
      minimize: nothing,
      toggleMaximize: nothing,
      close: nothing,
      startDragging: nothing,
      isMaximized: () => Promise.resolve(false),
      onStateChanged: () => () => {},
    };
  }
  const window = bridge.window;
  return {
    show: () => window.show(),
    minimize: () => window.minimize(),
    toggleMaximize: () => window.toggleMaximize(),
    close: () => window.close(),
    startDragging: () => window.startDragging(),
    isMaximized: () => window.isMaximized(),
    onStateChanged: (handler) => window.onStateChanged(handler),
  };
}
