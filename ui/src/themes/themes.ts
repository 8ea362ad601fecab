/** The theme names; a theme's index is the settings key themeId. */
export const THEMES = ["dark", "light", "blue", "midnight", "purple", "ocean", "sakura"] as const;

export type ThemeName = (typeof THEMES)[number];

type Rgb = readonly [number, number, number];

export interface ThemeLook {
  /** The glass base colour, also the colour of the pixel swap into the theme. */
  glass: Rgb;
  /** Whether the theme's text is dark (light, ocean, sakura). */
  darkInk: boolean;
  /** The colour of the theme's tile on the appearance page. */
  tile: Rgb;
}

// The style sheet holds the same colours per data-tint; the page reads these for drawing.
export const THEME_LOOKS: Readonly<Record<ThemeName, ThemeLook>> = {
  dark: { glass: [16, 25, 20], darkInk: false, tile: [19, 19, 20] },
  light: { glass: [250, 252, 250], darkInk: true, tile: [254, 254, 254] },
  blue: { glass: [18, 24, 40], darkInk: false, tile: [22, 28, 41] },
  midnight: { glass: [40, 46, 53], darkInk: false, tile: [47, 54, 61] },
  purple: { glass: [38, 15, 64], darkInk: false, tile: [44, 14, 72] },
  ocean: { glass: [203, 224, 255], darkInk: true, tile: [203, 224, 255] },
  sakura: { glass: [255, 205, 196], darkInk: true, tile: [255, 191, 178] },
};

export function isThemeName(name: string): name is ThemeName {
  return (THEMES as readonly string[]).includes(name);
}

/** The theme at an index; anything outside the list is the dark theme. */
export function themeName(themeId: number): ThemeName {
  return THEMES[themeId] ?? "dark";
}

export function themeIndex(name: ThemeName): number {
  return THEMES.indexOf(name);
}

/** The theme shown: a preview switch's theme when it names one, else the settings' theme. */
export function currentTheme(themeId: number, previewTint?: string | null): ThemeName {
  return previewTint && isThemeName(previewTint) ? previewTint : themeName(themeId);
}

/** The glass opacity for a glass strength of 0..200 %, as the "--ga" value. */
export function glassAlpha(strength: number): string {
  return Math.min(0.12 + (0.66 * strength) / 100, 0.95).toFixed(3);
}

export interface Appearance {
  themeId: number;
  glassStrength: number;
  lowSpec: boolean;
}

/** Writes the switches the style sheet reads onto the document element. */
export function applyAppearance(root: HTMLElement, appearance: Appearance, previewTint?: string | null): void {
  root.dataset.tint = currentTheme(appearance.themeId, previewTint);
  root.style.setProperty("--ga", glassAlpha(appearance.glassStrength));
  root.toggleAttribute("data-lowspec", appearance.lowSpec);
}
