import { useLayoutEffect, type PointerEvent } from "react";
import { AboutPage } from "../pages/about/AboutPage";
import { ChangelogPage } from "../pages/changelog/ChangelogPage";
import { ConfigsPage } from "../pages/configs/ConfigsPage";
import { GamePage } from "../pages/game/GamePage";
import { HomePage } from "../pages/home/HomePage";
import { LangPage } from "../pages/lang/LangPage";
import { LogsPage } from "../pages/logs/LogsPage";
import { LookPage } from "../pages/look/LookPage";
import { MusicPage } from "../pages/music/MusicPage";
import { PacksPage } from "../pages/packs/PacksPage";
import { ServersPage } from "../pages/servers/ServersPage";
import { ShotsPage } from "../pages/shots/ShotsPage";
import { ZorvPage } from "../pages/zorv/ZorvPage";
import { Stage, StudioControls } from "../panels/stage/Stage";
import { AddSheet } from "../sheets/account/AddSheet";
import { MsSheet } from "../sheets/account/MsSheet";
import { BackdropSheet } from "../sheets/backdrop/BackdropSheet";
import { BindSheet } from "../sheets/bind/BindSheet";
import { CrashSheet } from "../sheets/crash/CrashSheet";
import { DirSheet } from "../sheets/dir/DirSheet";
import { GuideSheet } from "../sheets/guide/GuideSheet";
import { NoticeSheet } from "../sheets/notice/NoticeSheet";
import { RedeemSheet } from "../sheets/redeem/RedeemSheet";
import { RepairSheets } from "../sheets/repair/RepairSheets";
import { UpdateSheet } from "../sheets/update/UpdateSheet";
import { useApp } from "../state/app";
import { useExtras } from "../state/extras";
import { isPageId, isSheetId } from "../state/nav";
import { useSkins } from "../state/skins";
import { DropZone } from "../widgets/drop/DropZone";
import { animate, useMotion } from "../widgets/motion/motion";
import { springEasing } from "../widgets/motion/spring";
import { applyStageFit, stageFit } from "../widgets/stage";
import { Sidebar } from "./Sidebar";
import { Toasts } from "./Toasts";
import { WindowControls } from "./WindowControls";

/** Scales the 1500 × 900 interface to the window by its shorter side. */
function useStageScaling(): void {
  useLayoutEffect(() => {
    const root = document.documentElement;
    const fit = () => applyStageFit(root, stageFit(window.innerWidth, window.innerHeight));
    fit();
    window.addEventListener("resize", fit);
    return () => window.removeEventListener("resize", fit);
  }, []);
}

/** On the first render of the home page the frame's parts rise in one after another. */
function useOpening(page: string, motion: boolean): void {
  useLayoutEffect(() => {
    if (!motion || page !== "home") return;
    const parts = [
      ...document.querySelectorAll('.view[data-v="home"] .st'),
      ...document.querySelectorAll("#app > .side, .studio-acts, #app > .win"),
    ];
    const [easing, duration] = springEasing(150, 21);
    parts.forEach((element, i) =>
      animate(
        element,
        [
          { opacity: 0, transform: "translateY(14px)" },
          { opacity: 1, transform: "none" },
        ],
        { duration, easing, delay: 120 + 60 * i, fill: "backwards" },
      ),
    );
    // Only the first render opens.
  }, []);
}

export function Layout() {
  const app = useApp();
  const extras = useExtras();
  const skins = useSkins();
  const motion = useMotion();
  useStageScaling();
  useOpening(app.page, motion);

  const onTitlePointerDown = (event: PointerEvent) => {
    if (event.button === 0) void app.window.startDragging();
  };

  return (
    <div id="stage">
      <div id="app">
        <Stage />
        <Sidebar />
        <div id="titlebar" onPointerDown={onTitlePointerDown} onDoubleClick={() => void app.window.toggleMaximize()} />
        <WindowControls />
        <HomePage />
        <StudioControls />
        <ChangelogPage />
        <LogsPage />
        <ZorvPage />
        <ConfigsPage />
        <ServersPage />
        <ShotsPage />
        <PacksPage />
        <MusicPage />
        <GamePage />
        <LookPage
          t={app.t}
          config={app.config}
          tint={app.tint}
          patchConfig={app.patchConfig}
          changeTint={app.changeTint}
          ownPhoto={extras.backdrop}
          sceneCaption={typeof extras.homeScene?.caption === "string" ? extras.homeScene.caption : null}
          setBackdrop={() =>
            extras.setBackdrop(null).catch((error: unknown) => {
              app.showError(error);
              return false;
            })
          }
          clearBackdrop={() => extras.clearBackdrop().catch(app.showError)}
          openSheet={(id) => isSheetId(id) && app.openSheet(id)}
        />
        <LangPage t={app.t} language={app.language} setLanguage={app.setLanguage} />
        <AboutPage />
        <DropZone
          actions={{
            t: app.t,
            service: app.service,
            toast: app.toast,
            showError: app.showError,
            studio: () => ({ open: app.studio, tab: skins.tab }),
            openStudio: (tab) => {
              skins.setTab(tab);
              app.openStudio();
            },
            addSkin: skins.addSkin,
            draftCape: (file) => app.draftCape(file),
            go: (page) => isPageId(page) && app.go(page),
          }}
        />
      </div>
      <div id="scrim" className="scrim" onClick={app.closeSheet} />
      <GuideSheet />
      <AddSheet />
      <MsSheet />
      <UpdateSheet />
      <DirSheet />
      <RepairSheets />
      <BindSheet />
      <RedeemSheet />
      <CrashSheet />
      <NoticeSheet />
      <BackdropSheet />
      <Toasts />
    </div>
  );
}
