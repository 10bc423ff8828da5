// The hidden file input that picks one picture. Its button opens it through
// the ref (`ref.current?.click()`); the input is emptied after each choice, so
// the same picture can be picked again.
import type { Ref } from "react";

export function EntreeImage({ ref, onImage }: { readonly ref: Ref<HTMLInputElement>; readonly onImage: (image: File) => void }) {
  return (
    <input
      ref={ref}
      type="file"
      accept="image/*"
      hidden
      onChange={(e) => {
        const f = e.target.files?.[0];
        e.target.value = "";
        if (f) onImage(f);
      }}
    />
  );
}
