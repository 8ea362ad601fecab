import type { AccountEntry, AccountsView } from "../../service/records/accounts";
import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import { kindKey, signInFailed, signedIn, type WithLogin } from "./logic";
import type { AccountsPort } from "./port";

const STORAGE_FAILURE = { code: "account.storageFailure", detail: null };

/** The accounts: switching, removing, adding, and the Microsoft sign-in with its sheet. */
export const accountsSlice = defineSlice({
  key: "login",
  initial: (): string | null => null,
  create(host) {
    const { service, t } = host;

    /** Takes a new accounts view, with what else changes with it; a new current account is announced. */
    const takeView = (view: AccountsView, next: (state: WithLogin) => WithLogin = (s) => ({ ...s, accounts: view })) => {
      const before = host.get().accounts.current;
      host.update(next);
      if (view.storageFailure) host.showError(STORAGE_FAILURE);
      if (view.current !== before) host.emit("accountChanged");
    };
    const setAccounts = (view: AccountsView) => takeView(view);

    const switchAccount = async (name: string) => {
      try {
        setAccounts(await service.switchAccount(name));
        host.change((s) => ({ ...s, accountsOpen: false }));
        host.toast(t("account.switched", name));
      } catch (error) {
        host.showError(error);
      }
    };
    const removeAccount = async (name: string) => {
      try {
        setAccounts(await service.removeAccount(name));
        host.toast(t("account.removed", name));
        return true;
      } catch (error) {
        host.showError(error);
        return false;
      }
    };
    const addOffline = async (name: string, skinPath: string | null) => {
      try {
        setAccounts(await service.addOffline(name, skinPath));
        host.change((s) => ({ ...s, accountsOpen: false, sheet: null }));
        return true;
      } catch (error) {
        host.showError(error);
        return false;
      }
    };
    const loginMicrosoft = async (expected: string | null) => {
      host.update((s) => ({ ...s, login: expected, sheet: "ms" }));
      try {
        const view = await service.loginMicrosoft(expected);
        takeView(view, signedIn(view));
        host.toast(t("ms.success", view.current ?? ""));
      } catch (error) {
        host.update(signInFailed);
        host.showError(error);
      }
    };
    const cancelLogin = () => service.cancelLogin().catch(host.showError);
    /** The skin picture chosen for a new offline account, or null. */
    const pickSkin = async () => {
      try {
        return await service.pickSkin(t("dialog.skin"));
      } catch (error) {
        host.showError(error);
        return null;
      }
    };

    // The player chose an offline account before the sheet opened: its name field comes first.
    let nameFirst = false;
    const addOfflineAccount = () => {
      nameFirst = true;
      host.openSheet("add");
    };
    const takeNameFirst = () => {
      const first = nameFirst;
      nameFirst = false;
      return first;
    };

    const port: AccountsPort = { loginMicrosoft, addOfflineAccount };
    host.provide("accounts", port);

    return {
      api: {
        switchAccount,
        removeAccount,
        addOffline,
        loginMicrosoft,
        cancelLogin,
        pickSkin,
        setAccounts,
        takeNameFirst,
        kindOf: (account: AccountEntry) => t(kindKey(account)),
      },
      handlers: { accounts: setAccounts },
      mount() {
        if (host.boot.accounts.storageFailure) host.showError(STORAGE_FAILURE);
      },
      sheetClosing(sheet) {
        if (sheet === "ms") void cancelLogin();
      },
      // Escape folds an unfolded account list, as it closes a sheet.
      shortcut(action) {
        if (action.kind !== "escape" || !host.get().accountsOpen) return false;
        host.change((s) => ({ ...s, accountsOpen: false }));
        return true;
      },
    };
  },
});

export function useAccounts() {
  const { record, api } = useSlice(accountsSlice);
  return { loginTarget: record, ...api };
}
