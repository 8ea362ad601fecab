import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import { createProfilesController } from "./controller";

/** The configs page keeps its listings itself; the slice gives it its requests. */
export const profilesSlice = defineSlice({
  key: "profiles",
  create: (host) => ({ api: createProfilesController(host.service) }),
});

export function useProfiles() {
  return useSlice(profilesSlice).api;
}
