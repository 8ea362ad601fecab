// Text from outside the launcher (names, notes, messages of the services, file names) keeps its
// own direction and never turns the page's text around it: each line of it goes between a
// first-strong isolate and its closing mark, the plain-text form of an element with dir="auto".

const FIRST_STRONG_ISOLATE = "\u2068";
const POP_ISOLATE = "\u2069";

/**
 * What can reorder text beside it: right-to-left letters and Arabic digits (their blocks, unassigned
 * code points included, which count as right to left), and the explicit direction controls. The
 * page's own languages all run left to right, so text without these reads the same isolated or not.
 */
const TURNS = /[\u0590-\u08FF\u200F\u202A-\u202E\u2066-\u2069\uFB1D-\uFDFF\uFE70-\uFEFE]|[\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;

/** Paragraph separators end every isolate and embedding: each line is isolated on its own. */
const PARAGRAPH_BREAK = /(\r\n|[\n\r\u001C-\u001E\u0085\u2029])/;

function isolateLine(line: string): string {
  if (!TURNS.test(line)) return line;
  // A closing isolate without its opening one in the text would close ours and let the rest out;
  // an isolate the text leaves open is closed before ours.
  let open = 0;
  let kept = "";
  for (const character of line) {
    if (character === POP_ISOLATE) {
      if (open === 0) continue;
      open--;
    } else if (character >= "\u2066" && character <= "\u2068") {
      open++;
    }
    kept += character;
  }
  return FIRST_STRONG_ISOLATE + kept + POP_ISOLATE.repeat(open + 1);
}

/**
 * The text isolated from the direction of the text around it, line by line; text that cannot
 * turn anything around comes back as it is.
 */
export function isolate(text: string): string {
  if (!TURNS.test(text)) return text;
  return text
    .split(PARAGRAPH_BREAK)
    .map((part, index) => (index % 2 === 1 ? part : isolateLine(part)))
    .join("");
}
