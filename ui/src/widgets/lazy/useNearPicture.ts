import { useEffect, useRef, useState, type RefObject } from "react";

/**
 * A picture asked for the first time its element comes within `margin` of the visible area, and
 * again whenever one of `key` changes. A failed request leaves none; the setter lets the caller
 * drop a picture that does not load.
 */
export function useNearPicture(
  target: RefObject<Element | null>,
  load: () => Promise<string>,
  margin: string,
  key: readonly unknown[],
): [string | null, (src: string | null) => void] {
  const [src, setSrc] = useState<string | null>(null);
  const latest = useRef(load);
  latest.current = load;
  useEffect(() => {
    const element = target.current;
    setSrc(null);
    if (!element) return;
    let live = true;
    const fetchPicture = () =>
      latest.current().then(
        (url) => live && setSrc(url),
        () => {},
      );
    if (typeof IntersectionObserver === "undefined") {
      void fetchPicture();
      return () => {
        live = false;
      };
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        observer.disconnect();
        void fetchPicture();
      },
      { rootMargin: margin },
    );
    observer.observe(element);
    return () => {
      live = false;
      observer.disconnect();
    };
    // The key names what the picture is of; the loader may be a new function on every render.
  }, [target, margin, ...key]);
  return [src, setSrc];
}
