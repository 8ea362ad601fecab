let available: boolean | null = null;

/**
 * Whether this page can make a WebGL 2 context; asked once, on a canvas given back at once. Asking
 * first keeps three.js from logging an error of its own where there is no WebGL at all.
 */
export function webgl2Available(): boolean {
  if (available !== null) return available;
  if (typeof WebGL2RenderingContext === "undefined") return (available = false);
  const probe = document.createElement("canvas").getContext("webgl2");
  probe?.getExtension("WEBGL_lose_context")?.loseContext();
  return (available = probe !== null);
}
