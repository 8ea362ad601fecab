/** The frame's place for the home stage (scene and player figure), which comes with its feature. */
export function Stage() {
  return <div className="stage-scene" aria-hidden="true" />;
}

/** The frame's place for the wardrobe's controls on the stage. */
export function StudioControls() {
  return <div className="studio-acts" hidden />;
}
