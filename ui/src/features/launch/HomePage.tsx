import { useApp } from "../../state/provider";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { View } from "../../widgets/view/View";

/** The frame's place for this page; the page itself comes with its own feature. */
export function HomePage() {
  const { t } = useApp();
  return (
    <View name="home">
      <h1 className="title st">
        <DecodeText text={t("nav.home")} />
      </h1>
    </View>
  );
}
