import { useApp } from "../../state/provider";
import { useAccounts } from "./slice";

/** The frame's place for the sidebar's account panel: the current account; the list comes with its feature. */
export function AccountPanel() {
  const { t, account, headOf, accountsOpen, toggleAccounts } = useApp();
  const { kindOf } = useAccounts();
  return (
    <button type="button" className="acc-panel" aria-expanded={accountsOpen} onClick={toggleAccounts}>
      <img className="acc-head" src={headOf(account)} alt="" draggable={false} />
      <span className="acc-text">
        <strong>{account?.name ?? t("account.none")}</strong>
        <span className="hint">{account === null ? t("account.noneHint") : kindOf(account)}</span>
      </span>
    </button>
  );
}
