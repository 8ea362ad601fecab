import type { LanguageCode } from "../service/types";
import { isolate } from "./bidi";
import { texts } from "./table";

/** Looks a key up in one language; a missing key stands for itself. */
export type Translate = (key: string, ...args: unknown[]) => string;

const PLACEHOLDER = /\{(\d+)\}/g;

/**
 * Fills "{n}" from args in a single pass, so a "{1}" that arrives inside an argument (a server or
 * pack name) is never filled in turn. An absent, null or undefined argument leaves its placeholder.
 * Arguments are names, numbers and messages from outside: each is isolated from the text's own
 * direction.
 */
export function fillPlaceholders(text: string, args: readonly unknown[]): string {
  return text.replace(PLACEHOLDER, (placeholder, index: string) => {
    const value = args[Number(index)];
    return value === undefined || value === null ? placeholder : isolate(String(value));
  });
}

export function makeTranslator(language: LanguageCode): Translate {
  const table = texts[language];
  return (key, ...args) => fillPlaceholders(table[key] ?? key, args);
}

/** Whether the tables hold the key; the Simplified Chinese table holds every key. */
export function hasText(key: string): boolean {
  return Object.hasOwn(texts.zh_cn, key);
}
