import { startPage } from "./boot/start";
import "./themes/themes.css";
import "./boot/boot.css";

void startPage(document.getElementById("root") as HTMLElement, window);
