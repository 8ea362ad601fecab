import { readFileSync } from "node:fs";
import { join } from "node:path";

/** A file of the page's source tree, by its path under ui/ (tests run from there). */
export function readUiFile(path: string): Buffer {
  return readFileSync(join(process.cwd(), path));
}
