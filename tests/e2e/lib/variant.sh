# The variant of the program that the whole-program tests build for their
# loopback servers, in $build_dir/e2e-variant (sourced after $build_dir and
# $work are set). Its build settings must read the same from run to run, or
# every run reconfigures it and rebuilds it with its page: each server asks for
# the port the variant was last built for, and only when that port is taken
# does the variant get a new one.
variant="$build_dir/e2e-variant"

# variant_port SETTING: the loopback port in the variant's SETTING (a URL); for
# a variant not yet configured, a port below the system's own range that
# depends on the build folder, so that two trees on one machine differ.
variant_port() {
  local value sum
  value=$(sed -n "s|^$1:[A-Z]*=||p" "$variant/CMakeCache.txt" 2>/dev/null)
  if [[ "$value" =~ ^https?://127\.0\.0\.1:([0-9]+)(/|$) ]]; then
    echo "${BASH_REMATCH[1]}"
  else
    read -r sum _ < <(printf '%s %s' "$variant" "$1" | cksum)
    echo $((20000 + sum % 12000))
  fi
}

# build_variant CMAKE_ARGS...: configures the variant and builds the program,
# then says whether anything was built (ninja's last line).
build_variant() {
  local out="$work/variant-build.out"
  if ! cmake -S "$here" -B "$variant" -G Ninja "$@" >"$out" 2>&1 \
    || ! cmake --build "$variant" --target brelvix-plugin-installer >"$out" 2>&1; then
    cat "$out"
    echo "FAIL: building the variant in $variant"
    return 1
  fi
  echo "variant: $(tail -1 "$out")"
}
