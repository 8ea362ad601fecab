// Accounts: sign-in, offline accounts, switching and removing.
import type { Service } from "../service/service";
import type { AccountEntry, AccountsView } from "../service/records/accounts";
import { appError, type DemoContext } from "./context";

export function demoAccounts(skin: string, head: string): AccountsView {
  return {
    current: "Alex",
    accounts: [
      { name: "Alex", type: "MICROSOFT", state: "online", skin, head },
      { name: "Builder", type: "OFFLINE", state: "signedOut", skin: null, head: null },
    ],
    storageFailure: false,
  };
}

const OFFLINE_NAME = /^[A-Za-z0-9_]{3,16}$/;

export function accountsDemo(context: DemoContext) {
  const { state } = context;
  let signIn: ((error: unknown) => void) | null = null;
  const set = (view: AccountsView) => {
    state.accounts = view;
    return view;
  };

  return {
    loginMicrosoft: () =>
      new Promise<AccountsView>((resolve, reject) => {
        const timer = setTimeout(() => {
          signIn = null;
          resolve(state.accounts);
        }, 1_500);
        signIn = (error) => {
          clearTimeout(timer);
          signIn = null;
          reject(error);
        };
      }),
    cancelLogin: () =>
      context.reply(0, () => {
        signIn?.(appError("login.cancelled"));
        return null;
      }),
    pickSkin: (title) => context.dialog(0, title, { path: "C:\\Users\\Player\\Pictures\\skin.png", name: "skin" }),
    addOffline: (name, skinPath) => {
      if (!OFFLINE_NAME.test(name)) return context.refuse(0, "login.invalidName");
      return context.reply(0, () => {
        // A name already there (of either kind) is only made current.
        const known = state.accounts.accounts.some((entry) => entry.name === name);
        const picked = skinPath === null ? { skin: null, head: null } : { skin: context.assets.defaultSkin, head: context.assets.defaultHead };
        const added: AccountEntry = { name, type: "OFFLINE", state: "signedOut", ...picked };
        return set({ ...state.accounts, current: name, accounts: known ? state.accounts.accounts : [...state.accounts.accounts, added] });
      });
    },
    switchAccount: (name) => {
      const entry = state.accounts.accounts.find((account) => account.name === name);
      if (entry === undefined) return context.refuse(0, "account.notFound");
      return context.reply(0, () => {
        if (entry.type !== "MICROSOFT") return set({ ...state.accounts, current: name });
        // A Microsoft account is checked again in the background, as after a start.
        const withState = (accountState: AccountEntry["state"]) =>
          set({
            ...state.accounts,
            accounts: state.accounts.accounts.map((account) => (account.name === name ? { ...account, state: accountState } : account)),
          });
        state.accounts = { ...state.accounts, current: name };
        const verifying = withState("verifying");
        context.play("refresh", [[800, () => context.handlers()?.accounts?.(withState("online"))]]);
        return verifying;
      });
    },
    removeAccount: (name) =>
      context.reply(0, () => {
        const rest = state.accounts.accounts.filter((entry) => entry.name !== name);
        const current = state.accounts.current === name ? (rest[0]?.name ?? null) : state.accounts.current;
        return set({ ...state.accounts, accounts: rest, current });
      }),
  } satisfies Partial<Service>;
}
