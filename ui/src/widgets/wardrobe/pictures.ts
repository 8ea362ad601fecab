// Pictures the wardrobe draws from: loading one, and keeping what was drawn from it.

export { loadImage } from "../assets/assets";

/** The kept result under a key, else a new one; a failure is forgotten so the next call tries again. */
export function keptAttempt<T>(cache: Map<string, Promise<T>>, key: string, make: () => Promise<T>): Promise<T> {
  const found = cache.get(key);
  if (found) return found;
  const made = make();
  cache.set(key, made);
  made.catch(() => {
    if (cache.get(key) === made) cache.delete(key);
  });
  return made;
}
