import { onBeforeUnmount, onMounted, ref, type Ref } from "vue";

export interface BoxSize {
  width: number;
  height: number;
}

// The border-box size of each of the given elements, in their order (0 × 0 for
// one that is not there), kept current while they change size: a text that
// appears, wraps onto more lines or is drawn in another font.
export function useBoxSizes(targets: ReadonlyArray<() => Element | null | undefined>): Readonly<Ref<readonly BoxSize[]>> {
  const sizes = ref<readonly BoxSize[]>(targets.map(() => ({ width: 0, height: 0 })));
  let observer: ResizeObserver | null = null;

  onMounted(() => {
    const elements = targets.map((target) => {
      const el = target();
      return el instanceof Element ? el : null;
    });
    const measure = () => {
      sizes.value = elements.map((el) => {
        const r = el?.getBoundingClientRect();
        return { width: r?.width ?? 0, height: r?.height ?? 0 };
      });
    };
    observer = new ResizeObserver(measure);
    for (const el of elements) if (el) observer.observe(el);
    measure();
  });

  onBeforeUnmount(() => {
    observer?.disconnect();
    observer = null;
  });

  return sizes;
}
