// How features reach each other without importing each other. A feature that offers something to
// others declares it from its own folder by adding a key to `Ports` (a module augmentation of
// this file) and provides it from its slice; a feature that needs it asks for it by that key.
// Signals work the same way for "something happened" without an answer.

/** What features offer each other, by name; each offering feature declares its key in its port.ts. */
export interface Ports {}

/** Signals between slices, by name, with their arguments. */
export interface Signals {
  /** The current account changed. */
  accountChanged: [];
  /** The game files are no longer those last checked: another game folder or another channel. */
  gameFilesChanged: [];
}

export type PortName = keyof Ports;
export type SignalName = keyof Signals;

/** A value to read and follow; a port hands out its changing values this way. */
export interface Watched<T> {
  get(): T;
  subscribe(listener: () => void): () => void;
}
