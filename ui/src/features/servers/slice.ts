import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import { createServersController } from "./controller";

/** The servers page keeps its list itself; the slice gives it its requests. */
export const serversSlice = defineSlice({
  key: "servers",
  create: (host) => ({ api: createServersController(host.service) }),
});

export function useServers() {
  return useSlice(serversSlice).api;
}
