// Accounts: sign-in, offline accounts, switching and removing.
import type { Service } from "../service/service";
import type { AccountsView } from "../service/records/accounts";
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
    pickSkin: () => context.reply(0, { path: "C:\\Users\\Player\\Pictures\\skin.png", name: "skin" }),
    addOffline: (name) =>
      context.reply(0, () =>
        set({
          ...state.accounts,
          current: name,
          accounts: [
            ...state.accounts.accounts.filter((entry) => entry.name !== name),
            { name, type: "OFFLINE", state: "signedOut", skin: null, head: null },
          ],
        }),
      ),
    switchAccount: (name) => context.reply(0, () => set({ ...state.accounts, current: name })),
    removeAccount: (name) =>
      context.reply(0, () => {
        const rest = state.accounts.accounts.filter((entry) => entry.name !== name);
        const current = state.accounts.current === name ? (rest[0]?.name ?? null) : state.accounts.current;
        return set({ ...state.accounts, accounts: rest, current });
      }),
  } satisfies Partial<Service>;
}
