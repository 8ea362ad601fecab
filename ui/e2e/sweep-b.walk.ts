import { defineSweep } from "./sweep";

// Half of the demo's pages and sheets; the other half walks beside it.
defineSweep(1, 2);
