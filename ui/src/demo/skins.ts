// The wardrobe's skins.
import type { Service, SkinChanges } from "../service/service";
import type { SkinState } from "../service/records/capes";
import { appError, type DemoContext } from "./context";

export const SKIN_LIMIT = 60;

interface DemoSkin {
  id: string;
  name: string;
  slim: boolean;
  picture: string;
  addedAt: number;
}

export function skinsDemo(context: DemoContext) {
  let skins: DemoSkin[] = [
    { id: "5f0c2a9e41d7b3e86a10", name: "Alex", slim: false, picture: context.assets.defaultSkin, addedAt: Date.now() - 86_400_000 },
  ];
  let worn: string | null = null;
  const state = (): SkinState => ({
    items: skins.map(({ id, name, slim, addedAt, picture }) => ({ id, name, slim, addedAt, image: picture })),
    worn,
    own: context.assets.defaultSkin,
    ownSlim: false,
    account: context.state.accounts.current === null ? null : "MICROSOFT",
    full: skins.length >= SKIN_LIMIT,
  });
  const find = (id: string) => {
    const skin = skins.find((entry) => entry.id === id);
    if (!skin) throw appError("skin.gone");
    return skin;
  };

  return {
    skinLibrary: () => context.reply(120, state),
    skinAdd: (name, pngBase64, slim) =>
      context.reply(120, () => {
        if (skins.length >= SKIN_LIMIT) throw appError("skin.full");
        skins = [...skins, { id: context.uuid().replace(/-/g, "").slice(0, 20), name, slim: slim === true, picture: `data:image/png;base64,${pngBase64}`, addedAt: Date.now() }];
        return state();
      }),
    skinKeepOwn: () =>
      context.reply(120, () => {
        const own = context.assets.defaultSkin;
        let kept = skins.find((entry) => entry.picture === own);
        if (!kept) {
          if (skins.length >= SKIN_LIMIT) throw appError("skin.full");
          kept = { id: context.uuid().replace(/-/g, "").slice(0, 20), name: context.state.accounts.current ?? "Skin", slim: false, picture: own, addedAt: Date.now() };
          skins = [...skins, kept];
        }
        worn = kept.id;
        return state();
      }),
    skinUpdate: (id, changes: SkinChanges) =>
      context.reply(120, () => {
        const skin = find(id);
        skins = skins.map((entry) => (entry === skin ? { ...skin, name: changes.name ?? skin.name, slim: changes.slim ?? skin.slim } : entry));
        return state();
      }),
    skinRemove: (id) =>
      context.reply(120, () => {
        find(id);
        skins = skins.filter((entry) => entry.id !== id);
        if (worn === id) worn = null;
        return state();
      }),
    skinWear: (id) =>
      context.reply(900, () => {
        find(id);
        worn = id;
        return state();
      }),
  } satisfies Partial<Service>;
}
