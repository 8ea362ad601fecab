import { useEffect, useState } from "react";
import { numberFieldInput, numberFieldText, numberFieldValue } from "./logic";

export interface NumberFieldProps {
  value: number;
  label: string;
  onCommit(value: number): void;
}

export function NumberField({ value, label, onCommit }: NumberFieldProps) {
  const [text, setText] = useState(() => numberFieldText(value));
  // A new value from outside replaces what was typed.
  useEffect(() => setText(numberFieldText(value)), [value]);

  return (
    <input
      className="num"
      type="text"
      inputMode="numeric"
      maxLength={5}
      aria-label={label}
      placeholder={label}
      value={text}
      onChange={(event) => setText(numberFieldInput(event.target.value))}
      onBlur={() => onCommit(numberFieldValue(text))}
      onKeyDown={(event) => {
        if (event.key === "Enter") onCommit(numberFieldValue(text));
      }}
    />
  );
}
