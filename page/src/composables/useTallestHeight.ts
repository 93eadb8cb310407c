import { onBeforeUnmount, onMounted, ref, type Ref } from "vue";

// The border-box height of the tallest of the given elements, kept current
// while they change size (a text that appears or wraps onto more lines).
export function useTallestHeight(targets: ReadonlyArray<() => Element | null | undefined>): Readonly<Ref<number>> {
  const height = ref(0);
  let observer: ResizeObserver | null = null;

  onMounted(() => {
    const elements = targets.map((target) => target()).filter((el): el is Element => el instanceof Element);
    const measure = () => {
      height.value = Math.max(0, ...elements.map((el) => el.getBoundingClientRect().height));
    };
    observer = new ResizeObserver(measure);
    for (const el of elements) observer.observe(el);
    measure();
  });

  onBeforeUnmount(() => {
    observer?.disconnect();
    observer = null;
  });

  return height;
}
