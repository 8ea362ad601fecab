import { useLayoutEffect, useRef, type FocusEvent } from "react";
import type { AccountEntry } from "../../service/records/accounts";
import { useApp, usePort } from "../../state/provider";
import { useStore } from "../../state/store";
import { SupporterBadge } from "../../widgets/decor/Decor";
import { Glyph } from "../../widgets/glyph/Glyph";
import { HoldButton } from "../../widgets/hold/HoldButton";
import { rowProps, rowsProps } from "../../widgets/sheet/rows";
import { tipProps } from "../../widgets/tip/logic";
import { useAccounts } from "./slice";
import "./accounts.css";
import { isolate } from "../../texts/bidi";

export const REMOVE_HOLD_MS = 1_000;

function AccountText({ account, kind, bad = false, badge = null }: { account: AccountEntry | null; kind: string; bad?: boolean; badge?: string | null }) {
  const { t, headOf } = useApp();
  return (
    <>
      <img className="acc-head" src={headOf(account)} alt="" draggable={false} />
      <span className="acc-text">
        <span className="acc-name">
          <strong>{account ? isolate(account.name) : t("account.none")}</strong>
          {badge !== null && <SupporterBadge label={badge} tipSide="end" />}
        </span>
        <span className={bad ? "hint bad" : "hint"}>{kind}</span>
      </span>
    </>
  );
}

/** Whether the community site counts the current account as a supporter. */
function useSupporter(): boolean {
  const { community } = useStore(usePort("community").state);
  return community?.mode === "linked" && community.supporter?.active === true;
}

/** The sidebar's account panel: the current account, and the list to switch, add and remove accounts. */
export function AccountPanel() {
  const app = useApp();
  const { t, account, otherAccounts, accountsOpen, toggleAccounts } = app;
  const { kindOf, loginMicrosoft, switchAccount, removeAccount } = useAccounts();
  const supporter = useSupporter();
  const kind = account === null ? t("account.noneHint") : kindOf(account);
  const failed = account?.state === "failed";
  const badge = supporter && account !== null ? t("zorv.supporterOn") : null;
  // A Microsoft account whose sign-in failed is signed in again with one click; the list folds beside it.
  const relogin = account !== null && account.type === "MICROSOFT" && failed;

  const panel = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  // Whether the focus was last inside the panel: Escape takes it to the page's body before the list folds.
  const hadFocus = useRef(false);
  const onBlur = (event: FocusEvent) => {
    const next = event.relatedTarget;
    if (next instanceof Node) hadFocus.current = panel.current?.contains(next) === true;
  };
  // When the list folds, a focus it held (on a row now folded away, or lost to Escape) goes back to
  // the button that unfolds it, as a closing sheet gives it back to its opener.
  const wasOpen = useRef(accountsOpen);
  useLayoutEffect(() => {
    const folded = wasOpen.current && !accountsOpen;
    wasOpen.current = accountsOpen;
    if (!folded) return;
    const focused = document.activeElement;
    const lost = focused === null || focused === document.body;
    if (list.current?.contains(focused) || (lost && hadFocus.current)) toggle.current?.focus({ preventScroll: true });
  }, [accountsOpen]);

  return (
    <div ref={panel} className={accountsOpen ? "acc open" : "acc"} onFocus={() => (hadFocus.current = true)} onBlur={onBlur}>
      <div className="acc-current">
        {relogin ? (
          <>
            <button
              id="accRelogin"
              type="button"
              className="acc-panel"
              {...tipProps(t("ms.relogin", account.name))}
              onClick={() => void loginMicrosoft(account.name)}
            >
              <AccountText account={account} kind={kind} bad badge={badge} />
            </button>
            <button
              ref={toggle}
              id="accFold"
              type="button"
              className="acc-fold"
              aria-label={t("account.switch")}
              data-tip={t("account.switch")}
              aria-expanded={accountsOpen}
              onClick={toggleAccounts}
            >
              <Glyph name="caret" className="acc-caret" />
            </button>
          </>
        ) : (
          <button
            ref={toggle}
            id="accToggle"
            type="button"
            className="acc-panel"
            {...tipProps(t("account.switch"))}
            aria-expanded={accountsOpen}
            onClick={toggleAccounts}
          >
            <AccountText account={account} kind={kind} bad={failed} badge={badge} />
            <Glyph name="caret" className="acc-caret" />
          </button>
        )}
      </div>
      <div ref={list} id="accList" className="acc-list" inert={!accountsOpen}>
        <div className="acc-list-in" {...rowsProps}>
          {otherAccounts.map((other) => (
            <div key={other.name} className="acc-row" {...rowProps}>
              <button type="button" className="acc-item" onClick={() => void switchAccount(other.name)}>
                <AccountText account={other} kind={kindOf(other)} bad={other.state === "failed" && other.type === "MICROSOFT"} />
              </button>
              <HoldButton
                className="acc-remove"
                holdMs={REMOVE_HOLD_MS}
                label={t("account.holdRemove", other.name)}
                tip={t("account.holdRemove", other.name)}
                hint={t("account.removeHint")}
                icon={<Glyph name="trash" />}
                content={false}
                doneLabel={<Glyph name="check" />}
                onHeld={() => removeAccount(other.name)}
              />
            </div>
          ))}
          <button id="accAdd" type="button" className="acc-add" onClick={() => app.openSheet("add")}>
            <span className="acc-add-ic" aria-hidden="true">
              <Glyph name="plus" />
            </span>
            <span className="acc-text">
              <strong>{t("account.add")}</strong>
              <span className="hint">{t("account.addHint")}</span>
            </span>
          </button>
          {account !== null && (
            <HoldButton
              key={account.name}
              id="accRemove"
              className="acc-remove-current"
              holdMs={REMOVE_HOLD_MS}
              label={t("account.holdRemove", account.name)}
              hint={t("account.removeHint")}
              icon={<Glyph name="trash" />}
              doneLabel={t("account.removing")}
              onHeld={() => removeAccount(account.name)}
            />
          )}
        </div>
      </div>
    </div>
  );
}
