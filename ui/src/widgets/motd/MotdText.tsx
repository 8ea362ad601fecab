import { Fragment, type CSSProperties } from "react";
import { parseMotd, type MotdStyle } from "./logic";
import { isolate } from "../../texts/bidi";
import { readableOnDark } from "../../themes/colour";

function css(style: MotdStyle): CSSProperties {
  return {
    // The message stands on its dark plate: a code colour too dark for it is lightened.
    color: style.color === undefined ? undefined : readableOnDark(style.color),
    fontWeight: style.bold ? 600 : undefined,
    fontStyle: style.italic ? "italic" : undefined,
    textDecoration: style.decoration,
  };
}

/**
 * Text with the game's "§" colour and format codes: server messages and pack descriptions. Each of
 * its lines is isolated from the page's direction as a whole, across its styled pieces.
 */
export function MotdText({ text }: { text: string }) {
  return (
    <span className="motd">
      {parseMotd(isolate(text)).map((segment, index) => (
        <span key={index} style={css(segment.style)}>
          {segment.text.split("\n").map((line, lineIndex) => (
            <Fragment key={lineIndex}>
              {lineIndex > 0 && <br />}
              {line}
            </Fragment>
          ))}
        </span>
      ))}
    </span>
  );
}
