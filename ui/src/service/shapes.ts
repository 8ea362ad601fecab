// The shape of a command's reply as JSON, worked out from its TypeScript type, so a table of each
// command's shapes can be checked against the type here and against the contract in the tests.

export type ReplyShape = "null" | "bool" | "number" | "text" | "list" | "record" | "bytes";

/** The shapes a reply of type T can take; a type the page cannot read (unknown) has none. */
export type ShapeOf<T> = T extends null
  ? "null"
  : T extends boolean
    ? "bool"
    : T extends number
      ? "number"
      : T extends string
        ? "text"
        : T extends ArrayBuffer
          ? "bytes"
          : T extends readonly unknown[]
            ? "list"
            : T extends object
              ? "record"
              : never;

/** For each command of a reply map, the shapes its reply can take. */
export type ShapeTable<R> = { readonly [C in keyof R]: readonly ShapeOf<R[C]>[] };

/** The shapes a table leaves out of what the replies' types allow. */
type Missing<R, T extends ShapeTable<R>> = { [C in keyof R]: Exclude<ShapeOf<R[C]>, T[C][number]> }[keyof R];

/**
 * A table of the reply shapes of a reply map, exactly those its types allow: a command missing, a
 * shape its type does not allow or a shape left out is a type error.
 */
export function replyShapes<R>() {
  return <const T extends ShapeTable<R>>(table: T & ([Missing<R, T>] extends [never] ? unknown : { missingShape: Missing<R, T> })): T =>
    table;
}

/** What an event carries, in the contract's words. */
export type PayloadKind = "tagged" | "record" | "bool" | "none";

/** A record tagged by "type" is "tagged", another record "record". */
export type PayloadOf<T> = [T] extends [null]
  ? "none"
  : [T] extends [boolean]
    ? "bool"
    : [T] extends [{ type: string }]
      ? "tagged"
      : [T] extends [object]
        ? "record"
        : never;

/** The shape of a value as it arrived. */
export function shapeOf(value: unknown): ReplyShape | null {
  if (value === null) return "null";
  if (typeof value === "boolean") return "bool";
  if (typeof value === "number") return "number";
  if (typeof value === "string") return "text";
  if (value instanceof ArrayBuffer) return "bytes";
  if (Array.isArray(value)) return "list";
  return typeof value === "object" ? "record" : null;
}
