import { useApp } from "../../state/provider";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { View } from "../../widgets/view/View";

/** The frame's place for this page; the page itself comes with its own feature. */
export function ChangelogPage() {
  const { t } = useApp();
  return (
    <View name="changelog">
      <h1 className="title st">
        <DecodeText text={t("changelog.title")} />
      </h1>
    </View>
  );
}
