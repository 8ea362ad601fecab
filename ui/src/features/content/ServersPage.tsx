import { useApp } from "../../state/provider";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { View } from "../../widgets/view/View";

/** The frame's place for this page; the page itself comes with its own feature. */
export function ServersPage() {
  const { t } = useApp();
  return (
    <View name="servers">
      <h1 className="title st">
        <DecodeText text={t("servers.title")} />
      </h1>
    </View>
  );
}
