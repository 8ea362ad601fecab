// The accounts' rules as plain functions: how an account's kind reads, and what a finished or
// failed Microsoft sign-in changes.
import type { AccountEntry, AccountsView } from "../../service/records/accounts";
import { closingSheet, type AppState } from "../../state/logic";

/** The page state as the sign-in sees it; "login" is the account a running sign-in must yield. */
export type WithLogin = AppState & { login: string | null };

/** The text key that names an account's kind and sign-in state. */
export function kindKey(account: Pick<AccountEntry, "type" | "state">): string {
  if (account.type === "OFFLINE") return "account.offline";
  switch (account.state) {
    case "online":
      return "account.online";
    case "verifying":
      return "account.verifying";
    case "failed":
      return "account.failed";
    default:
      return "account.signedOut";
  }
}

/** A finished Microsoft sign-in: the guide moves on from its account step. */
export function signedIn(view: AccountsView) {
  return <S extends WithLogin>(state: S): S => ({
    ...closingSheet<S>("ms")(state),
    accounts: view,
    accountsOpen: false,
    login: null,
    guide: state.guide === "account" ? "link" : state.guide,
  });
}

export function signInFailed<S extends WithLogin>(state: S): S {
  return { ...closingSheet<S>("ms")(state), login: null };
}

const OFFLINE_NAME = /^[A-Za-z0-9_]{3,16}$/;

/** The name an offline account is added under: the typed text without surrounding blanks, if it is a valid name. */
export function offlineName(typed: string): string | null {
  const name = typed.trim();
  return OFFLINE_NAME.test(name) ? name : null;
}
