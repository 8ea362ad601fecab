import { startEarly } from "./boot/early";

// The snapshot and the pictures are asked for at once; the page's code and style load meanwhile.
const early = startEarly(window);
void import("./boot/start").then(({ startPage }) => startPage(document.getElementById("root") as HTMLElement, window, early));
