import type { BootSnapshot } from "../service/types";

function valueText(value: unknown): string {
  return typeof value === "string" ? value || "—" : JSON.stringify(value);
}

/** The back end's start-up snapshot, shown until the full layout takes its place. */
export function BootView({ snapshot }: { snapshot: BootSnapshot }) {
  const { accounts } = snapshot;
  return (
    <main className="boot glass">
      <header>
        <h1>Zorv Launcher</h1>
        <p>
          <span aria-label="Version">{snapshot.version}</span> · <span aria-label="Platform">{snapshot.platform}</span>{" "}
          · <span aria-label="Build channel">{snapshot.launcherBuildChannel}</span>
        </p>
      </header>

      <section aria-labelledby="boot-roots">
        <h2 id="boot-roots">Game folder</h2>
        <dl>
          <dt>Game folder</dt>
          <dd>{snapshot.gameRoot}</dd>
          <dt>Default folder</dt>
          <dd>{snapshot.defaultRoot}</dd>
          <dt>Set by ZORV_GAME_ROOT</dt>
          <dd>{snapshot.rootOverridden ? "yes" : "no"}</dd>
        </dl>
      </section>

      <section aria-labelledby="boot-accounts">
        <h2 id="boot-accounts">Accounts</h2>
        {accounts.storageFailure && <p role="alert">The account file could not be read; changes are not saved.</p>}
        {accounts.accounts.length === 0 ? (
          <p>No account yet.</p>
        ) : (
          <ul>
            {accounts.accounts.map((account) => (
              <li key={account.name} aria-current={account.name === accounts.current ? "true" : undefined}>
                {account.name} <small>({account.type === "OFFLINE" ? "offline" : "Microsoft"}, {account.state})</small>
              </li>
            ))}
          </ul>
        )}
      </section>

      <section aria-labelledby="boot-config">
        <h2 id="boot-config">Settings</h2>
        <dl className="boot-config">
          {Object.entries(snapshot.config).map(([key, value]) => (
            <div key={key}>
              <dt>{key}</dt>
              <dd>{valueText(value)}</dd>
            </div>
          ))}
        </dl>
      </section>
    </main>
  );
}
