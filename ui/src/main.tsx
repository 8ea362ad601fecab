import { startPage } from "./boot/start";
import "./boot/boot.css";

void startPage(document.getElementById("root") as HTMLElement, window);
