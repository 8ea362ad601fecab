import { defineSweep } from "./sweep";

// A quarter of the demo's pages and sheets; the other quarters walk beside it.
defineSweep(3, 4);
