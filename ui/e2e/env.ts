/** A variable of the environment, trimmed; a value of blanks counts as unset, as the launcher reads its own. */
export const envValue = (name: string): string | undefined => process.env[name]?.trim() || undefined;
