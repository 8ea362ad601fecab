/** A small cape, shown before the worn cape's name. */
export function CapeGlyph() {
  return (
    <svg className="cape-glyph" width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M3.5 2h9l.8 11.2c-1.5-.9-2.9-.9-4.3 0-1.4-.9-2.6-.9-4 0-1 .6-1.9.8-2.8.8Z" fill="currentColor" />
    </svg>
  );
}
