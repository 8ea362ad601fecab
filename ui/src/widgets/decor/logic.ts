/** The rim's outline: 1 px inside its parent, following the parent's top-left corner radius. */
export function rimRect(width: number, height: number, radius: number) {
  return {
    x: 0.5,
    y: 0.5,
    width: Math.max(0, width - 1),
    height: Math.max(0, height - 1),
    rx: Math.max(0, Math.min(radius, width / 2, height / 2) - 0.5),
  };
}

/** An id usable inside url(#…): letters and digits only. */
export function gradientId(reactId: string): string {
  return `rim${reactId.replace(/[^A-Za-z0-9]/g, "")}`;
}
