// Accounts and sign-in.
import { replyShapes } from "../shapes";

export type AccountState = "signedOut" | "verifying" | "online" | "failed";

export interface AccountEntry {
  name: string;
  type: "MICROSOFT" | "OFFLINE";
  state: AccountState;
  /** Pictures as data URLs; null when there is none. */
  skin: string | null;
  head: string | null;
}

/** The reply of every account command and the payload of "accounts-changed". */
export interface AccountsView {
  current: string | null;
  accounts: AccountEntry[];
  storageFailure: boolean;
}

export interface PickedSkin {
  path: string;
  name: string;
}

export interface AccountReplies {
  login_microsoft: AccountsView;
  cancel_login: null;
  /** The chosen picture, or null when the dialog was cancelled. */
  pick_skin: PickedSkin | null;
  add_offline_account: AccountsView;
  switch_account: AccountsView;
  remove_account: AccountsView;
}

/** The shapes of the replies above, checked against their types. */
export const ACCOUNTS_SHAPES = replyShapes<AccountReplies>()({
  login_microsoft: ["record"],
  cancel_login: ["null"],
  pick_skin: ["record", "null"],
  add_offline_account: ["record"],
  switch_account: ["record"],
  remove_account: ["record"],
});
