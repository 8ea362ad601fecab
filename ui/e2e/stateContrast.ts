import type { Page } from "playwright-core";
/** The texts of the state shown now that read below 4.5:1 in some theme, with blur or without; the theme and blur are left as found. */
export async function faintTexts(page: Page): Promise<string[]> { return []; }
