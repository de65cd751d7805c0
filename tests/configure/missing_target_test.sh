#!/usr/bin/env bash
# Configures a copy of the source tree with one change a rename or a removal leaves behind,
# and expects the configure step to stop, naming what is missing:
#   missing_target_test.sh CMAKE SOURCE_DIR BINARY_DIR CASE
# The case "unchanged" must configure: it shows that the copy itself is sound.
set -euo pipefail
cmake=$1; src=$(cd "$2" && pwd); bin=$(cd "$3" && pwd); case_name=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/src"
mkdir "$copy"
# Everything but build folders (this one too, wherever it is) and the repository's own data.
skip=(--exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./.cache)
case $bin in "$src"/*) skip+=("--exclude=./${bin#"$src"/}") ;; esac
tar -C "$src" "${skip[@]}" -cf - . | tar -C "$copy" -xf -

# edit FILE SED-SCRIPT: the edit must change the file, or the case tests nothing.
edit() {
  cp "$copy/$1" "$work/before"
  sed -i "$2" "$copy/$1"
  if cmp -s "$work/before" "$copy/$1"; then
    echo "missing_target_test: '$2' changed nothing in $1" >&2
    exit 1
  fi
}

case $case_name in
  unchanged) expect= ;;
  renamed_groups_library)  # the library is renamed in its own folder, its users are not
    edit framework/groups/CMakeLists.txt 's/\bvelmo_framework_groups\b/velmo_groups/g'
    expect=velmo_framework_groups ;;
  renamed_signin_library)
    edit desktop-shell/shared-signin/CMakeLists.txt 's/\bvelmo_signin\b/velmo_shared_signin/g'
    expect=velmo_signin ;;
  renamed_program)
    edit src/main/CMakeLists.txt 's/\bvelmo-orvanta\b/velmo-shell/g'
    expect=velmo-orvanta ;;
  removed_test_folder)
    rm -r "$copy/tests/unit/signin_net"
    expect=signin_net ;;
  *) echo "missing_target_test: unknown case $case_name" >&2; exit 2 ;;
esac

rc=0
"$cmake" -S "$copy" -B "$work/build" >"$work/out" 2>&1 || rc=$?
if [ -z "$expect" ]; then
  [ "$rc" -eq 0 ] || { cat "$work/out"; echo "missing_target_test: the unchanged copy did not configure" >&2; exit 1; }
  exit 0
fi
if [ "$rc" -eq 0 ]; then
  echo "missing_target_test: $case_name: configure passed; it must stop on '$expect'" >&2
  exit 1
fi
if ! grep -q -- "$expect" "$work/out"; then
  cat "$work/out"
  echo "missing_target_test: $case_name: configure stopped without naming '$expect'" >&2
  exit 1
fi
grep -m1 -A6 'CMake Error' "$work/out"
