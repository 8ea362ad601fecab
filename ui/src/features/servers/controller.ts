// The servers page's requests to the back end.
import type { Service } from "../../service/service";

type ServersService = Pick<Service, "serverList" | "serverPing" | "serverAdd" | "serverRemove" | "serverReorder">;

export function createServersController(service: ServersService) {
  return {
    list: () => service.serverList(),
    ping: (address: string) => service.serverPing(address),
    add: (name: string, address: string) => service.serverAdd(name, address),
    remove: (address: string) => service.serverRemove(address),
    reorder: (addresses: string[]) => service.serverReorder(addresses),
  };
}
