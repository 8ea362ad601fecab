// What the accounts offer other features.

export interface AccountsPort {
  /** Signs in with Microsoft in the sign-in window; `expected` is the account a renewal must yield. */
  loginMicrosoft(expected: string | null): Promise<void>;
  /** Opens the add-account sheet for an offline account: its name field takes the focus. */
  addOfflineAccount(): void;
}

declare module "../../state/ports" {
  interface Ports {
    accounts: AccountsPort;
  }
}
