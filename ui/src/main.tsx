import { startPage } from "./boot/start";
import "./themes/fonts.css";
import "./themes/themes.css";
import "./widgets/glyph/glyph.css";
import "./widgets/widgets.css";
import "./boot/boot.css";

void startPage(document.getElementById("root") as HTMLElement, window);
