import { describe, expect, it } from "vitest";
import { initialState } from "../../state/logic";
import { sampleBoot } from "../../testing/samples";
import { kindKey, signInFailed, signedIn, type WithLogin } from "./logic";

function state(changes: Partial<WithLogin> = {}): WithLogin {
  return { ...initialState(sampleBoot(), { still: false }), login: null, ...changes };
}

describe("accounts", () => {
  it.each([
    ["OFFLINE", "online", "account.offline"],
    ["MICROSOFT", "online", "account.online"],
    ["MICROSOFT", "verifying", "account.verifying"],
    ["MICROSOFT", "failed", "account.failed"],
    ["MICROSOFT", "signedOut", "account.signedOut"],
    ["MICROSOFT", "somethingNew", "account.signedOut"],
  ] as const)("%s %s is %s", (type, accountState, key) => {
    expect(kindKey({ type, state: accountState as never })).toBe(key);
  });
});

describe("sign-in", () => {
  it.each([
    ["account", "link"],
    ["language", "language"],
    ["link", "link"],
    [null, null],
  ] as const)("a sign-in at step %s moves it to %s and closes only the sign-in sheet", (step, next) => {
    const view = sampleBoot().accounts;
    const after = signedIn(view)(state({ guide: step, sheet: "ms", accountsOpen: true, login: "Alex" }));
    expect(after).toMatchObject({ guide: next, sheet: null, accountsOpen: false, login: null, accounts: view });
    // A late reply leaves a sheet opened since in place.
    expect(signedIn(view)(state({ sheet: "update" })).sheet).toBe("update");
    expect(signInFailed(state({ sheet: "add", login: "Alex" }))).toMatchObject({ sheet: "add", login: null });
  });
});
