export function NeedsLauncher() {
  return (
    <main className="boot-notice glass" role="alert">
      <h1>Zorv Launcher</h1>
      <p>This page runs inside the Zorv Launcher. Start the launcher to use it.</p>
    </main>
  );
}
