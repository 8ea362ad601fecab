/**
 * `stem`, or `stem` with the first number after it that is none of `taken`. Samples that stand for
 * something new (an area, a key) take their names from this, so a real one of that name never
 * turns them into something that is already there.
 */
export function freeName(stem: string, taken: Iterable<string>): string {
  const names = new Set(taken);
  let name = stem;
  for (let n = 2; names.has(name); n++) name = `${stem}${n}`;
  return name;
}
