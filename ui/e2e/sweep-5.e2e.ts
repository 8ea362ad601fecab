import { defineSweep } from "./sweep";

// One of the walk's shares; the others walk beside it.
defineSweep();
