export interface SwitchProps {
  on: boolean;
  label: string;
  disabled?: boolean;
  onChange(on: boolean): void;
}

export function Switch({ on, label, disabled = false, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      className={on ? "switch on" : "switch"}
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!on)}
    />
  );
}

/** A row of a block: a title, an optional hint and the switch for it. */
export function SwitchRow(props: { title: string; hint?: string; on: boolean; disabled?: boolean; onChange(on: boolean): void }) {
  return (
    <div className="row">
      <div className="row-text">
        <strong>{props.title}</strong>
        {props.hint !== undefined && <span className="hint">{props.hint}</span>}
      </div>
      <Switch on={props.on} label={props.title} disabled={props.disabled} onChange={props.onChange} />
    </div>
  );
}
